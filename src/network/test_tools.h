#ifndef VNTL_NETWORK_TEST_TOOLS_H_
#define VNTL_NETWORK_TEST_TOOLS_H_

#include "platform/linux_tools.h"
#include "platform/darwin_tools.h"
#include "testing/fakelinux/simulated_linux.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::network {

// Test support: the tool table of the simulated Mac, with the real process
// runner. The privileged helper's path is root()/vntl-privileged-helper,
// where SimulatedMac::InstallPrivilegedHelper puts the helper's test build
// (until then it is missing).
platform::DarwinTools SimulatedTools(const testing::SimulatedMac& mac);

// Test support: the Linux tool table on the simulated Linux, with the real
// process runner: its fake tools, and every file under root() (etc/,
// var/lib/vantrel/, run/, proc/net/). The privileged helper's path is
// root()/vntl-privileged-helper, missing until a test puts one there.
platform::LinuxTools SimulatedLinuxTools(const testing::SimulatedLinux& sim);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_TEST_TOOLS_H_
