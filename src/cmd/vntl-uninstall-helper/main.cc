// vntl-uninstall-helper: removes the product; run as root after the user
// confirmed. Arguments are ignored.
#include <cstdio>

#include "common/quote.h"
#include "platform/self_check.h"
#include "uninstall/uninstall.h"

#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
#include "cmd/test_root.h"
#endif

int main() {
  vntl::platform::RunSelfCheck();
  vntl::uninstall::System sys = vntl::uninstall::System::Default();
#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
  // The test build removes and runs only what lies beside it.
  sys.root = vntl::cmd::TestRoot();
#endif
  vntl::Result<void> result = vntl::uninstall::Run(sys);
  std::fflush(stdout);
  if (!result) {
    // One line, whatever the refused argument held.
    std::fprintf(stderr, "%s\n", vntl::common::EscapeControl(result.error().message()).c_str());
    return 1;
  }
  return 0;
}
