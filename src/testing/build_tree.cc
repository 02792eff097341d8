#include "testing/build_tree.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/file.h"
#include "common/path.h"

namespace vntl::testing {
namespace {

std::string FindRoot() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
  if (n > 0 && static_cast<size_t>(n) < sizeof(buf)) {
    std::string dir(buf, static_cast<size_t>(n));
    while (dir != "/" && !dir.empty()) {
      dir = common::Dir(dir);
      if (common::Exists(dir + "/CMakeCache.txt")) return dir;
    }
  }
  std::fprintf(stderr, "this test program must run from its build tree (no CMakeCache.txt above it)\n");
  std::abort();
}

}  // namespace

std::string BuildTreePath(std::string_view relative) {
  static const std::string root = FindRoot();
  return common::Clean(root + "/" + std::string(relative));
}

}  // namespace vntl::testing
