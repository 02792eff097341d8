#ifndef VNTL_PLATFORMSET_TEST_DARWIN_H_
#define VNTL_PLATFORMSET_TEST_DARWIN_H_

#include "platform/darwin_tools.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::platformset {

// Test support: the macOS set's tools on the simulated Mac. Every fixed
// path lies below mac.root() (platform::DarwinTools::RootedAt), and programs are
// started through SimulatedMac::Start, so an opener's effect is visible
// when it returns. `mac` must outlive the table and its copies.
platform::DarwinTools SimulatedDarwinTools(const testing::SimulatedMac& mac);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_TEST_DARWIN_H_
