#ifndef VNTL_TESTING_DNS_KDIG_H_
#define VNTL_TESTING_DNS_KDIG_H_

#include <string>

namespace vntl::testing {

// Dig asks the local DNS server at 127.0.0.1:53 with kdig, once, with a
// one-second limit. Returns the answer's data lines sorted and joined by
// line feeds, or "" when nothing came back.
std::string Dig(const std::string& name, const std::string& type);

// DigUntil asks until the answer is `want`: a server needs a moment to
// start, and a rewritten hosts file a moment to be read. Gives up after
// about 20 seconds and returns the last answer.
std::string DigUntil(const std::string& name, const std::string& type, const std::string& want);

}  // namespace vntl::testing

#endif  // VNTL_TESTING_DNS_KDIG_H_
