#ifndef VNTL_CMD_TEST_ROOT_H_
#define VNTL_CMD_TEST_ROOT_H_

// Only the test builds of the helpers include this: their fixed paths lie
// under a test root beside the executable, so a test places a simulated
// Mac around a copy of the program. The product builds never see it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/path.h"
#include "obf/obf.h"

namespace vntl::cmd {

// The folder that holds the executable, or, when that folder is the
// installed-executables folder below some ROOT (ROOT/usr/local/bin), that
// ROOT: a copy placed where the product installs it, as a test build of
// the agent looks for it, sees the same simulated Mac as one placed in
// ROOT itself. Never the empty root of the real system.
inline std::string TestRoot() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    std::fputs("test root: cannot read /proc/self/exe\n", stderr);
    std::exit(1);
  }
  std::string dir = common::Dir(std::string(buf, static_cast<size_t>(n)));
  std::string installed = obf::D(obf::kInstalledExecutablesDir);
  if (dir.size() > installed.size() && dir.ends_with(installed)) return dir.substr(0, dir.size() - installed.size());
  return dir;
}

}  // namespace vntl::cmd

#endif  // VNTL_CMD_TEST_ROOT_H_
