// vntl-privileged-helper COMMAND [ARGS...]: one change to the system DNS
// configuration, run as root. Success is silent with status 0; a failure
// is one line on standard error and status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "common/quote.h"
#include "platform/self_check.h"
#include "privhelper/linux_system.h"
#include "privhelper/privhelper.h"

#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
#include "cmd/test_root.h"
#endif

namespace {

[[maybe_unused]] vntl::platform::DarwinTools HelperTools() {
#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
  // The test build runs the simulated tools placed beside it.
  return vntl::platform::DarwinTools::RootedAt(vntl::cmd::TestRoot());
#else
  return vntl::platform::DarwinTools::Default();
#endif
}

// The system the helper changes: macOS on a Mac and in the simulated-Mac
// test build, otherwise the DNS backend this Linux machine uses.
std::shared_ptr<const vntl::privhelper::System> HelperSystem() {
#if defined(__APPLE__) || defined(VNTL_TEST_ROOT_BESIDE_EXECUTABLE)
  return std::make_shared<vntl::privhelper::DarwinSystem>(HelperTools());
#else
  return vntl::privhelper::LinuxSystem::Detect();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  vntl::platform::RunSelfCheck();
  if (argc < 2) {
    std::fputs("usage: vntl-privileged-helper <command> [args...]\n", stderr);
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  vntl::Result<void> result = vntl::privhelper::Run(argv[1], args, HelperSystem());
  if (!result) {
    // One line, whatever the refused argument held.
    std::fprintf(stderr, "%s\n", vntl::common::EscapeControl(result.error().message()).c_str());
    return 1;
  }
  return 0;
}
