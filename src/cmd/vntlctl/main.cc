// vntlctl: shows the running agent's status-bar menu and clicks its
// entries, for machines without a status bar and for scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/vntlctl/vntlctl.h"
#include "platform/self_check.h"

int main(int argc, char** argv) {
  vntl::platform::RunSelfCheck();
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = vntl::vntlctl::Main(argc > 0 ? argv[0] : "vntlctl", args, stdout, stderr);
  std::fflush(stdout);
  return status;
}
