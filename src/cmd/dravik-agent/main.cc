#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/dravik-agent/agent_main.h"
#include "platform/self_check.h"
#include "toolkit/termination_signals.h"

#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
#include "cmd/test_root.h"
#include "platformset/darwin.h"
#else
#include "platformset/this_system.h"
#endif

namespace {

vntl::platformset::PlatformSet PlatformFor(const vntl::brand::Config& cfg) {
#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
  // The test build sees the simulated Mac placed around it.
  (void)cfg;
  return vntl::platformset::Darwin(vntl::platform::DarwinTools::RootedAt(vntl::cmd::TestRoot()),
                                   vntl::brand::MacAppBundleRoot());
#else
  return vntl::platformset::ForThisSystem(cfg);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Two malloc arenas, not one per thread that allocates: the agent's
  // threads (menu clicks, checks, the cache's work) each kept an arena of
  // freed memory, which grew the resident size with every burst of clicks.
  mallopt(M_ARENA_MAX, 2);
  vntl::platform::RunSelfCheck();
  // Before any thread exists, so that every thread inherits the mask and a
  // termination signal always reaches the loop (and onExit runs).
  if (auto blocked = vntl::toolkit::BlockTerminationSignals(); !blocked) {
    std::fprintf(stderr, "agent: %s\n", blocked.error().message().c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string program = argc > 0 ? argv[0] : "dravik-agent";
#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
  int status = vntl::agent::MainFor(program, args, stdout, stderr, vntl::common::OS::kDarwin, PlatformFor);
#else
  int status = vntl::agent::Main(program, args, stdout, stderr, PlatformFor);
#endif
  std::fflush(stdout);
  return status;
}
