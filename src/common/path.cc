#include "common/path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/strings.h"

namespace vntl::common {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> out;
  size_t dotdots = 0;  // leading ".." elements of a relative path, kept
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (out.size() > dotdots) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(elem);
        ++dotdots;
      }
      continue;
    }
    out.push_back(elem);
  }
  std::string result = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result += '/';
    result += out[k];
  }
  return result.empty() ? "." : result;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  return joined.empty() ? "" : Clean(joined);
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return Clean(path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  if (base == ".") base.clear();
  if (IsAbs(base) != IsAbs(targ)) {
    return Failf("Rel: can't make {} relative to {}", targpath, basepath);
  }
  auto elements = [](std::string_view p) {
    if (!p.empty() && p[0] == '/') p.remove_prefix(1);
    return p.empty() || p == "." ? std::vector<std::string>{} : Split(p, "/");
  };
  std::vector<std::string> b = elements(base);
  std::vector<std::string> t = elements(targ);
  size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) ++common;
  for (size_t k = common; k < b.size(); ++k) {
    if (b[k] == "..") return Failf("Rel: can't make {} relative to {}", targpath, basepath);
  }
  std::vector<std::string> parts(b.size() - common, "..");
  for (size_t k = common; k < t.size(); ++k) {
    if (!t[k].empty()) parts.push_back(t[k]);
  }
  return parts.empty() ? std::string(".") : common::Join(parts, "/");
}

namespace {

// Follows every link in input. With missing_ok, a component that does not
// exist (or sits below a file) ends the walk: it and the rest are appended
// as they are written.
Result<std::string> Resolve(std::string_view input, bool missing_ok) {
  std::string path(input);
  std::string resolved = IsAbs(path) ? "/" : "";
  int links = 0;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      std::string_view cur = resolved;
      bool climb = cur.empty() || cur == ".." || cur.ends_with("/..");
      if (climb) {
        resolved += resolved.empty() || resolved == "/" ? ".." : "/..";
      } else if (resolved != "/") {
        size_t slash = resolved.rfind('/');
        resolved = slash == std::string::npos ? "" : (slash == 0 ? "/" : resolved.substr(0, slash));
      }
      continue;
    }
    std::string candidate = resolved.empty() ? elem : (resolved == "/" ? "/" + elem : resolved + "/" + elem);
    struct stat st;
    int err = ::lstat(candidate.c_str(), &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode) && i < path.size()) err = ENOTDIR;
    if (err != 0) {
      if (missing_ok && (err == ENOENT || err == ENOTDIR)) {
        return Clean(candidate + (i < path.size() ? "/" + path.substr(i) : ""));
      }
      return std::unexpected(Error::Sys("lstat", candidate, err));
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    if (++links > 255) return std::unexpected(Error(std::string(input) + ": too many links"));
    char buf[PATH_MAX];
    ssize_t n = ::readlink(candidate.c_str(), buf, sizeof(buf));
    if (n < 0) return std::unexpected(Error::Sys("readlink", candidate, errno));
    std::string target(buf, static_cast<size_t>(n));
    std::string rest = i < path.size() ? path.substr(i) : "";
    if (IsAbs(target)) resolved = "/";
    path = target + (rest.empty() ? "" : "/" + rest);
    i = 0;
  }
  return Clean(resolved);
}

}  // namespace

Result<std::string> EvalSymlinks(std::string_view path) { return Resolve(path, false); }

Result<std::string> EvalSymlinksPartial(std::string_view path) { return Resolve(path, true); }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof(buf)) == nullptr) return std::unexpected(Error::Sys("getwd", "", errno));
  return Join({buf, path});
}

bool UnderRoot(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (root == "/") return IsAbs(path);
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

}  // namespace vntl::common
