#ifndef VNTL_CMD_TEST_ROOT_H_
#define VNTL_CMD_TEST_ROOT_H_

// Only the test builds of the helpers include this: their fixed paths lie
// under the folder that holds the executable, so a test places a simulated
// Mac around a copy of the program. The product builds never see it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/path.h"

namespace vntl::cmd {

inline std::string TestRoot() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    std::fputs("test root: cannot read /proc/self/exe\n", stderr);
    std::exit(1);
  }
  return common::Dir(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace vntl::cmd

#endif  // VNTL_CMD_TEST_ROOT_H_
