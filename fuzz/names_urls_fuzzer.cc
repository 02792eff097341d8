// DNS names, network service names, host:port texts and URLs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/hostport.h"
#include "common/url.h"
#include "platform/host_lookup.h"
#include "platform/ip_addr.h"
#include "safe/names.h"
#include "safe/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)safe::ValidDNSName(text);
  (void)safe::IsDomainName(text);
  (void)safe::ValidServiceName(text);

  if (auto hp = common::SplitHostPort(text)) {
    // Joining the parts again gives a text that splits into the same parts.
    auto again = common::SplitHostPort(common::JoinHostPort(hp->host, hp->port));
    if (!again || again->host != hp->host || again->port != hp->port) std::abort();
  }

  if (auto url = common::ParseURL(text)) {
    (void)url->Hostname();
    (void)url->Port();
  }
  bool passes_static = safe::ValidateHTTPURLStatic(text).has_value();
  // The full check, with a lookup that never touches the network, passes
  // only what the static check passes. Like the system's, the lookup
  // gives a literal address (zone dropped) back as it is; any name
  // resolves to one public address.
  platform::HostLookup lookup = [](std::string_view host) -> Result<std::vector<platform::IPAddr>> {
    if (auto literal = platform::IPAddr::Parse(host.substr(0, host.find('%')))) {
      return std::vector<platform::IPAddr>{*literal};
    }
    return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("1.1.1.1")};
  };
  if (safe::ValidateHTTPURL(text, lookup) && !passes_static) std::abort();
  return 0;
}
