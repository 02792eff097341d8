#ifndef VNTL_TESTING_DNS_NETNS_H_
#define VNTL_TESTING_DNS_NETNS_H_

#include <string>
#include <vector>

namespace vntl::testing {

// EnterPrivateNetwork moves the calling process into a network namespace of
// its own, brings its loopback interface up and adds each address (CIDR
// form, "1.1.1.1/32") to it, so a test can serve on well-known addresses
// without touching any other test or the machine. Call it first in the
// test, before any thread starts: threads started earlier stay outside.
// Needs root or a user namespace that maps it; failures end the test binary.
void EnterPrivateNetwork(const std::vector<std::string>& loopback_addresses);

}  // namespace vntl::testing

#endif  // VNTL_TESTING_DNS_NETNS_H_
