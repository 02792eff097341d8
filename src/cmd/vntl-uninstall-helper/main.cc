// vntl-uninstall-helper: removes the product; run as root after the user
// confirmed. Arguments are ignored.
#include <cstdio>

#include "common/host_os.h"
#include "common/quote.h"
#include "network/linux_detect.h"
#include "network/linux_servers.h"
#include "platform/linux_tools.h"
#include "platform/self_check.h"
#include "uninstall/linux_uninstall.h"
#include "uninstall/uninstall.h"

#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
#include "cmd/test_root.h"
#endif

namespace {

#ifndef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
// Only the services the agent pointed at its local server are reset; a
// profile the user set by hand, or one on DHCP, stays as it is.
vntl::uninstall::LinuxSystem LinuxSystem() {
  vntl::uninstall::LinuxSystem sys = vntl::uninstall::LinuxSystem::Default();
  const vntl::platform::LinuxTools& tools = vntl::platform::LinuxTools::Default();
  sys.privilegedHelper = tools.privilegedHelper;
  sys.dnsServices = [&tools] { return vntl::network::ServicesSetByAgent(*vntl::network::DetectLinuxBackend(tools)); };
  return sys;
}
#endif

vntl::Result<void> Uninstall() {
  vntl::uninstall::System sys = vntl::uninstall::System::Default();
#ifdef VNTL_TEST_ROOT_BESIDE_EXECUTABLE
  // The test build removes and runs only what lies beside it: the
  // simulated Mac.
  sys.root = vntl::cmd::TestRoot();
  return vntl::uninstall::Run(sys);
#else
  if (vntl::common::HostOS() == vntl::common::OS::kLinux) return vntl::uninstall::RunLinux(LinuxSystem());
  return vntl::uninstall::Run(sys);
#endif
}

}  // namespace

int main() {
  vntl::platform::RunSelfCheck();
  vntl::Result<void> result = Uninstall();
  std::fflush(stdout);
  if (!result) {
    // One line, whatever the refused argument held.
    std::fprintf(stderr, "%s\n", vntl::common::EscapeControl(result.error().message()).c_str());
    return 1;
  }
  return 0;
}
