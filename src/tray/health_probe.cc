#include "tray/health_probe.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "common/url.h"
#include "dnscache/client.h"
#include "dnscache/resolver.h"
#include "dnsmsg/message.h"

namespace vntl::tray {

namespace {

// 127.0.0.1 as an A record's address bytes.
const std::string kLoopback4("\x7f\x00\x00\x01", 4);

bool AnswersSentinel(const dnsmsg::Message& reply) {
  if (reply.rcode != dnsmsg::kRcodeNoError || reply.question.size() != 1) return false;
  for (const dnsmsg::Record& rr : reply.answer) {
    if (rr && rr.Type() == dnsmsg::kTypeA && rr.Address() == kLoopback4) return true;
  }
  return false;
}

// The resolvers DHCP handed out on every active service, in order, once each.
std::vector<std::string> networkResolvers(network::DHCP& dhcp, network::LocalDNS& services) {
  std::vector<std::string> out;
  for (const network::NetworkService& s : services.ListActiveServices()) {
    for (std::string& server : dhcp.DHCPServers(s.Device)) {
      if (std::find(out.begin(), out.end(), server) == out.end()) out.push_back(std::move(server));
    }
  }
  return out;
}

}  // namespace

std::string ProbeHost(const brand::Config& cfg) {
  std::string url = cfg.network_monitor.captive_probe_url;
  if (url.empty()) url = brand::kDefaultCaptiveProbeURL;
  Result<common::URL> parsed = common::ParseURL(url);
  if (!parsed || parsed->Hostname().empty()) return "captive.apple.com";
  return parsed->Hostname();
}

bool ServerAnswers(const std::string& addr, Duration limit) {
  dnsmsg::Message query = dnsmsg::NewQuery(kSentinelName, dnsmsg::kTypeA);
  Result<dnsmsg::Message> reply = dnscache::UDPClient(limit).Exchange(query, addr);
  return reply && AnswersSentinel(*reply);
}

bool AnyResolverAnswers(const std::vector<std::string>& servers, std::string_view host, Duration limit) {
  const dnscache::UDPClient client(limit);
  for (const std::string& server : servers) {
    if (client.Exchange(dnsmsg::NewQuery(host, dnsmsg::kTypeA), dnscache::normalizeServer(server))) return true;
  }
  return false;
}

namespace {

// Whether any of the upstreams answers host's A question; all are asked at
// once, so the probe takes one time limit, not one per upstream.
bool AnyUpstreamAnswers(const std::vector<std::shared_ptr<const dnscache::Upstream>>& upstreams,
                        const std::string& host) {
  std::atomic<bool> answered{false};
  {
    std::vector<std::jthread> asks;
    for (const auto& upstream : upstreams) {
      auto ask = [&answered, &upstream, &host] {
        if (upstream && upstream->Exchange(host, dnsmsg::kTypeA)) answered = true;
      };
      try {
        asks.emplace_back(ask);
      } catch (const std::system_error&) {
        ask();
      }
    }
  }  // joined here
  return answered.load();
}

}  // namespace

HealthProbes RealHealthProbes(const brand::Config& cfg, const dnscache::ManagerOptions& cache,
                              std::shared_ptr<network::DHCP> dhcp, std::shared_ptr<network::LocalDNS> services) {
  // One resolver per forwarder, made once, so that each keeps its
  // DNS-over-TLS connection between probes and all are asked at once.
  // An empty list stands for the defaults, as it does for the server.
  std::vector<std::vector<std::string>> lists;
  for (const std::string& forwarder : cfg.expired_behavior.remote_hosts) lists.push_back({forwarder});
  if (lists.empty()) lists.push_back({});
  std::vector<std::shared_ptr<const dnscache::Upstream>> upstreams;
  for (const std::vector<std::string>& list : lists) {
    upstreams.push_back(cache.newResolver ? cache.newResolver(list, kUpstreamProbeLimit, /*allowPrivate=*/false)
                                          : dnscache::NewResolver(list, kUpstreamProbeLimit, /*allowPrivate=*/false,
                                                                  {cache.format, cache.tls, cache.lookup}));
  }
  const std::string host = ProbeHost(cfg);
  HealthProbes probes;
  probes.server = [addr = dnscache::normalizeServer(cfg.vntl_config.listen)] { return ServerAnswers(addr, kServerProbeLimit); };
  probes.upstreams = [upstreams, host] { return AnyUpstreamAnswers(upstreams, host); };
  probes.networkResolvers = [dhcp, services, host] {
    if (!dhcp || !services) return false;
    return AnyResolverAnswers(networkResolvers(*dhcp, *services), host, kNetworkProbeLimit);
  };
  return probes;
}

}  // namespace vntl::tray
