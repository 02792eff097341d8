#ifndef VNTL_NETWORK_SIMULATED_TOOLS_H_
#define VNTL_NETWORK_SIMULATED_TOOLS_H_

#include "network/tools.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::network {

// Test support: the tool table of the simulated Mac, with the real process
// runner. The privileged helper's path is root()/vntl-privileged-helper,
// where SimulatedMac::InstallPrivilegedHelper puts the helper's test build
// (until then it is missing).
Tools SimulatedTools(const testing::SimulatedMac& mac);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_SIMULATED_TOOLS_H_
