#include "brand/bundle.h"

#include <limits.h>
#include <unistd.h>

#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"

namespace vntl::brand {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  if (common::IsAbs(path)) return path;
  auto abs = common::Abs(path.starts_with("./") ? path.substr(2) : path);
  return abs ? *abs : "";
}

std::string BundleRootFor(std::string_view executable) {
  if (executable.empty()) return "";
  auto abs = common::Abs(executable);
  if (!abs) return "";
  auto resolved = common::EvalSymlinks(*abs);
  if (!resolved) return "";
  return layout::BundleRootOf(*resolved);
}

BundleRoot MacAppBundleRoot() {
  std::string root = BundleRootFor(ExecutablePath());
  return {root, !root.empty()};
}

std::string resolveBundleBinary(std::string_view value, std::string_view macos_dir,
                                std::string_view default_name) {
  std::string_view v = common::TrimSpace(value);
  if (v.empty()) v = default_name;
  if (v.starts_with('/')) return std::string(v);
  return common::Join({macos_dir, common::Base(v)});
}

void applyBundlePaths(Config* cfg, const std::string& bundle_root) {
  if (cfg == nullptr || bundle_root.empty()) return;
  const std::string macos = layout::BundleExecutables(bundle_root);
  const std::string resources = layout::BundleResources(bundle_root);
  PathSet& p = cfg->paths.darwin;
  p.dns_binary = resolveBundleBinary(p.dns_binary, macos, "Vantrel");
  p.agent_binary = resolveBundleBinary(p.agent_binary, macos, "VantrelAgent");
  if (p.brand_file.empty() || !p.brand_file.starts_with('/')) {
    p.brand_file = common::Join({resources, "brand.yaml"});
  }
  cfg->baseDir = resources;
}

}  // namespace vntl::brand
