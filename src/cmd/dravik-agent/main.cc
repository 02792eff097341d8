#include <cstdio>
#include <string>
#include <vector>

#include "cmd/dravik-agent/agent_main.h"
#include "platform/self_check.h"

int main(int argc, char** argv) {
  vntl::platform::RunSelfCheck();
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = vntl::agent::Main(argc > 0 ? argv[0] : "dravik-agent", args, stdout, stderr);
  std::fflush(stdout);
  return status;
}
