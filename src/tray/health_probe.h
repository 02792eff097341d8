#ifndef VNTL_TRAY_HEALTH_PROBE_H_
#define VNTL_TRAY_HEALTH_PROBE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brand/config.h"
#include "common/time.h"
#include "dnscache/manager.h"
#include "dnscache/upstream.h"
#include "network/system_dns.h"

// The watch's three questions, asked over the network as a program on the
// machine would: does the local server answer, does an encrypted upstream
// answer, does one of the network's own resolvers answer.
namespace vntl::tray {

// The name the watch asks the local server. The server answers every name
// under "localhost." itself, with 127.0.0.1, in every mode, and forwards
// none of them. The first label holds a space (written \032): the
// query-log reader refuses such a name, so the watch never teaches the
// cache a name or sends one upstream.
inline constexpr std::string_view kSentinelName = "vantrel\\032watch.localhost.";

// How long the local server has to answer one probe.
inline constexpr Duration kServerProbeLimit = std::chrono::milliseconds(400);
// How long one upstream, and one of the network's resolvers, has to answer.
inline constexpr Duration kUpstreamProbeLimit = std::chrono::milliseconds(2000);
inline constexpr Duration kNetworkProbeLimit = std::chrono::milliseconds(1000);

// The probes, each a blocking call safe from any thread. The upstream and
// network probes run on abandonable threads, so each owns what it uses.
struct HealthProbes {
  std::function<bool()> server;
  std::function<bool()> upstreams;
  std::function<bool()> networkResolvers;
};

// The real probes for `cfg`: the server at its listen address; the brand's
// forwarders over DNS over TLS, made as the cache manager makes its
// resolver (`cache`'s factory or trust settings when set); the resolvers
// DHCP handed out on every active service. The upstreams and the
// network's resolvers are asked for the captive-portal probe's host, which
// the network monitor looks up anyway, so no question tells anyone more.
HealthProbes RealHealthProbes(const brand::Config& cfg, const dnscache::ManagerOptions& cache,
                              std::shared_ptr<network::DHCP> dhcp, std::shared_ptr<network::LocalDNS> services);

// Whether the server at addr ("host:port") answered the sentinel's A
// question with 127.0.0.1 within limit (a reply is matched to the question
// by its ID). Silence, a refusal or another answer all count as no.
bool ServerAnswers(const std::string& addr, Duration limit);

// Whether any of `servers` (addresses; port 53 unless given) answers an A
// question for host at all, each asked in turn with its own limit.
bool AnyResolverAnswers(const std::vector<std::string>& servers, std::string_view host, Duration limit);

// The host of the captive-portal probe URL (the default URL's when unset).
std::string ProbeHost(const brand::Config& cfg);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_HEALTH_PROBE_H_
