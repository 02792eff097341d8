#include "safe/paths.h"

#include <cstdlib>

#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "safe/resolve.h"

namespace vntl::safe {

using internal::ResolveOrClean;

namespace {

// $HOME, or empty when unset.
std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

void ReplaceAll(std::string* s, std::string_view from, std::string_view to) {
  for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size())) {
    s->replace(at, from.size(), to);
  }
}

}  // namespace

Result<std::string> ExpandPathBounded(std::string_view input) {
  std::string path(common::TrimSpace(input));
  if (path.empty()) return std::string();
  const char* program_data = std::getenv("ProgramData");
  ReplaceAll(&path, "%ProgramData%", program_data ? program_data : "");
  if (!path.starts_with("~/")) return common::Clean(path);
  std::string home = Home();
  if (home.empty()) return Fail("home directory unavailable");
  home = common::Clean(home);
  std::string expanded = common::Join({home, std::string_view(path).substr(2)});
  if (!common::UnderRoot(expanded, home)) return Fail("path escapes home directory");
  return expanded;
}

Result<std::string> PathUnderBase(std::string_view base, std::string_view input) {
  std::string_view rel = common::TrimSpace(input);
  if (rel.empty()) return std::string();
  if (rel.starts_with('/')) return Fail("absolute paths are not allowed");
  std::string cleaned = common::Clean(rel);
  if (cleaned == ".." || cleaned.starts_with("../")) return Fail("path traversal is not allowed");
  std::string root = ResolveOrClean(base);
  std::string target = ResolveOrClean(common::Join({root, cleaned}));
  if (!common::UnderRoot(target, root)) return Fail("path escapes base directory");
  return target;
}

Result<void> PathUnderRoots(std::string_view input, const std::vector<std::string>& roots) {
  std::string_view path = common::TrimSpace(input);
  if (path.empty()) return {};
  std::string cleaned = common::Clean(path);
  if (cleaned.find("..") != std::string::npos) return Fail("path traversal is not allowed");
  std::string target = ResolveOrClean(cleaned);
  for (const std::string& r : roots) {
    std::string_view root = common::TrimSpace(r);
    if (root.empty()) continue;
    auto rel = common::Rel(ResolveOrClean(root), target);
    if (rel && *rel != ".." && !rel->starts_with("../")) return {};
  }
  return Fail("path outside trusted locations");
}

std::vector<std::string> DravikfileTrustedRoots(common::OS os) {
  std::vector<std::string> roots = layout::SystemBrandFolders(os);
  std::string support = layout::SupportRoot(os);
  // A relative root would trust whatever the working folder holds; macOS
  // has always kept the HOME-based folder whenever HOME is set.
  const bool trusted = os == common::OS::kDarwin ? !Home().empty() : support.starts_with('/');
  if (trusted) roots.push_back(std::move(support));
  return roots;
}

std::vector<std::string> AllowedExecutableRoots(const std::vector<std::string>& extra, common::OS os) {
  std::vector<std::string> roots = layout::SystemProgramFolders(os);
  // On linux no folder the user can write: these programs end up running
  // with a capability or as root.
  if (os == common::OS::kDarwin && !Home().empty()) roots.push_back(layout::SupportRoot(os));
  for (const std::string& e : extra) {
    std::string_view trimmed = common::TrimSpace(e);
    if (!trimmed.empty()) roots.push_back(common::Clean(trimmed));
  }
  return roots;
}

}  // namespace vntl::safe
