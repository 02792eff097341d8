#ifndef VNTL_DNSCACHE_RESOLVER_H_
#define VNTL_DNSCACHE_RESOLVER_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/mutex.h"
#include "common/time.h"
#include "dnscache/client.h"
#include "dnscache/tls_pipeline.h"
#include "dnscache/upstream.h"
#include "dnsmsg/message.h"
#include "platform/host_lookup.h"
#include "platform/tls_conn.h"

namespace vntl::dnscache {

// One upstream: addr is host and port (an IPv6 host in brackets); tls
// chooses DNS over TLS, otherwise plain UDP; sni is the TLS server name
// (empty: the host of addr).
struct resolverEndpoint {
  std::string addr;
  bool tls = false;
  std::string sni;
  friend bool operator==(const resolverEndpoint&, const resolverEndpoint&) = default;
};

// Turns forwarder entries into upstream lines, "HOST:PORT" when plain is
// true, "tls://HOST:PORT%SERVERNAME" otherwise; entries already in "tls://"
// or "https://" form pass through. The configuration renderer's function.
using UpstreamFormatter =
    std::function<Result<std::vector<std::string>>(const std::vector<std::string>& entries, bool plain)>;

struct ResolverOptions {
  // The server configuration's own forwarder formatting when empty, so the
  // cache asks the same upstreams, on the same names, as the server does.
  UpstreamFormatter format = {};
  // Trusted roots for DNS over TLS; the system's by default.
  platform::TlsClientConfig tls = {};
  // Finds the addresses of an upstream given by host name; the system
  // resolver when empty.
  platform::HostLookup lookup = {};
};

// Used when a timeout of 0 or less is given.
inline constexpr Duration kDefaultResolverTimeout = std::chrono::seconds(4);

// Resolver looks names up at its upstreams in order and returns the first
// response that passes the response checks. Its settings never change
// after it is made and it may be used by any number of threads at once.
// DNS-over-TLS upstreams are reached over one TLSPipeline (a kept,
// pipelined connection) per server address and name, shared by all
// exchanges; the connections close when the resolver goes.
class Resolver final : public Upstream {
 public:
  // An upstream given by host name is looked up with `lookup` (the system
  // resolver when empty) at each exchange, and its addresses are tried in
  // turn within the endpoint's timeout share.
  Resolver(std::vector<resolverEndpoint> endpoints, Duration timeout, platform::TlsClientConfig tls = {},
           platform::HostLookup lookup = {});

  // Exchange asks every endpoint in turn for (name, qtype) with one query
  // (random ID, recursion desired, no EDNS) and returns the first response
  // that passes ValidateDNSMessage. Fails with "no upstream resolvers
  // configured", "invalid query name" (nothing sent), or the last
  // endpoint's transport or validation error. Each endpoint may take up to
  // the timeout.
  Result<dnsmsg::Message> Exchange(std::string_view name, uint16_t qtype) const override;
  ~Resolver() override;

  // True when every endpoint is DNS over TLS at an address: ExchangeAsync
  // then sends on the kept connections and completes on their threads,
  // trying the endpoints in the same order with the same checks.
  bool Asynchronous() const override { return asynchronous_; }
  void ExchangeAsync(std::string_view name, uint16_t qtype, ExchangeDone done) const override;

  const std::vector<resolverEndpoint>& endpoints() const { return endpoints_; }
  Duration timeout() const { return timeout_; }
  const platform::TlsClientConfig& tlsConfig() const { return tlsConfig_; }

 private:
  Result<dnsmsg::Message> exchange(const dnsmsg::Message& query, const resolverEndpoint& ep) const;
  Result<dnsmsg::Message> exchangeAt(const dnsmsg::Message& query, const std::string& addr, bool tls,
                                     const std::string& sni) const;
  Result<std::shared_ptr<const platform::TlsClientContext>> tlsContext() const;
  // The kept connection to (addr, sni); null once the resolver is going.
  TLSPipeline* tlsPipeline(std::shared_ptr<const platform::TlsClientContext> ctx, const std::string& addr,
                           const std::string& sni) const;

  struct AsyncLookup;
  // Sends the lookup to endpoint i, or ends it when none is left.
  void tryEndpoint(std::shared_ptr<AsyncLookup> l, size_t i) const;

  std::vector<resolverEndpoint> endpoints_;
  Duration timeout_;
  bool asynchronous_ = false;
  UDPClient udpClient_;
  platform::TlsClientConfig tlsConfig_;
  platform::HostLookup lookup_;
  // The trust store is loaded on the first DNS-over-TLS exchange and kept.
  mutable std::once_flag tlsOnce_;
  mutable std::optional<Result<std::shared_ptr<const platform::TlsClientContext>>> tlsContext_;
  mutable common::Mutex pipelinesMu_;
  // Set while the resolver goes: a lookup whose connection is closing
  // ends instead of moving on to the next one.
  mutable bool closing_ GUARDED_BY(pipelinesMu_) = false;
  // Keyed by address and server name; made on first use.
  mutable std::map<std::pair<std::string, std::string>, std::unique_ptr<TLSPipeline>> pipelines_
      GUARDED_BY(pipelinesMu_);
};

// NewResolver builds a resolver from forwarder entries; it never fails. An
// empty list, or one that FilterResolverIPs empties, becomes "1.1.1.1:53",
// "8.8.8.8:53". allowPrivate (the captive-portal escape's DHCP resolvers)
// allows private addresses and asks for plain DNS. When the list cannot be
// formatted the two defaults over DNS over TLS are used instead; when no
// endpoint results, plain 1.1.1.1:53. A timeout of 0 or less is 4 seconds.
std::shared_ptr<const Resolver> NewResolver(const std::vector<std::string>& forwarders, Duration timeout,
                                            bool allowPrivate, const ResolverOptions& options);

// SameResolver tells whether two upstreams are resolvers with the same
// endpoints, timeout and trust store, which ask exactly alike; the manager
// then keeps the one it has, and with it the open connections.
bool SameResolver(const Upstream* a, const Upstream* b);

// parseResolverEndpoint turns one upstream line into an endpoint, or none
// for a blank line. Private addresses become plain endpoints when allowed;
// other addresses are reached over TLS with the address as server name; a
// DNS-over-TLS port 53 or missing port becomes 853.
std::optional<resolverEndpoint> parseResolverEndpoint(std::string_view spec, bool allowPrivate);

// normalizeServer returns a host-and-port text unchanged and appends ":53"
// to anything else (in brackets when it holds a colon).
std::string normalizeServer(std::string_view s);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_RESOLVER_H_
