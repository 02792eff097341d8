#ifndef VNTL_TESTING_SERVER_SERVER_SANDBOX_H_
#define VNTL_TESTING_SERVER_SERVER_SANDBOX_H_

#include <optional>
#include <string>
#include <vector>

#include "brand/config.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::testing {

// DefaultBrandConfig is the default brand's server settings: its templates
// in the source tree, listening on 127.0.0.1:53, forwarding to 1.1.1.1 and
// 8.8.8.8, the cache on and capturing queries, state under the home folder.
brand::Config DefaultBrandConfig();

// The head of a test's server configuration: the wrapper's listen line for
// `listen` ("127.0.0.1:53") and a server that asks no one (no trust-anchor
// fetch, no priming, no time checks).
std::string QuietConfigHead(const std::string& listen);

// A server configuration for the wrapper that takes 127.0.0.1:53, reaches
// out nowhere and answers every A question with `ip`: another account's
// server, for tests of who holds the local address.
std::string AnswerEverythingConfig(const std::string& ip);

// ServerSandbox runs one end-to-end test of the real DNS server away from
// the machine and from other tests. Enter, called first in the test (before
// any thread starts; each test case is its own process), moves the test
// into its own mount and network namespace with `addresses` on loopback,
// makes ca() the system's only trusted root (for OpenSSL and for the
// server's TLS library alike), points HOME at a fresh home folder with the
// product's support folder, and installs the DNS server wrapper where the
// agent may run executables from. Failures end the test binary.
class ServerSandbox {
 public:
  void Enter(const std::vector<std::string>& addresses);
  // Gives the namespace a network with a default route, as a desktop has,
  // so the network monitor sees one: a pair of virtual links whose ends are
  // both here (192.168.1.20/24, the route via 192.168.1.1), so it leads
  // nowhere. Called after Enter.
  void AddDefaultRoute();

  const TestCA& ca() const { return ca_; }
  const TempDir& tmp() const { return tmp_; }
  // The support folder, ~/Library/Application Support/Vantrel.
  const std::string& root() const { return root_; }
  // Where the rendered server configuration goes.
  std::string conf() const { return root_ + "/VNTLConfigfile"; }
  // The installed server wrapper.
  const std::string& binary() const { return binary_; }
  std::string QueryLog() const { return root_ + "/logs/dns-queries.log"; }
  std::string WarmHosts() const { return root_ + "/dns-cache-warm.hosts"; }

 private:
  TempDir tmp_;
  TestCA ca_;
  std::optional<ScopedEnv> home_;
  std::string root_, binary_;
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_SERVER_SERVER_SANDBOX_H_
