/*
 * Builds a DNS upstream that asks a fixed list of endpoints in order and returns the first
 * response that passes the response checks. NewResolver turns forwarder entries into text lines
 * through a formatter, and parseResolverEndpoint turns each line into an endpoint that the
 * Resolver keeps. Exchange walks the endpoints synchronously over UDP or DNS over TLS, and looks
 * up any upstream named by host before sending to it. ExchangeAsync makes the same walk through
 * callbacks, but only when every endpoint is TLS at an address. All exchanges share one lazily
 * built TLS context and a mutex-guarded map of kept connections; the destructor sets a closing
 * flag and tears the map down.
 */
#include "dnscache/resolver.h"

#include <algorithm>

#include "common/hostport.h"
#include "common/strings.h"
#include "dnsmsg/names.h"
#include "dravikfile/forwarders.h"
#include "platform/ip_addr.h"
#include "safe/dns_response.h"
#include "safe/names.h"
#include "safe/resolvers.h"

namespace vntl::dnscache {

namespace {

// Marks a DNS-over-TLS upstream line. A line without this prefix is plain DNS when private
// addresses are allowed.
constexpr std::string_view kTLSPrefix = "tls://";

// Function-local static, so the list is built once on first use and shared by every NewResolver
// call.
const std::vector<std::string>& DefaultForwarders() {
  static const std::vector<std::string> kDefaults = {"1.1.1.1:53", "8.8.8.8:53"};
  return kDefaults;
}

// Accepts 1 to 5 decimal digits up to 65535. The length check keeps std::stoi from overflowing,
// and the digit check keeps it from throwing; for example "99999" passes the first two tests and
// fails the range.
bool ValidPort(std::string_view port) {
  return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos &&
         std::stoi(std::string(port)) <= 65535;
}

std::string_view StripTLS(std::string_view s) {
  if (s.starts_with(kTLSPrefix)) s.remove_prefix(kTLSPrefix.size());
  return s;
}

// The host of an upstream line: without the scheme, the server name and
// the port.
std::string EndpointHost(std::string_view spec) {
  std::string_view rest = StripTLS(spec);
  // Drops the "%SERVERNAME" suffix. When there is no '%', find returns npos and substr keeps the
  // whole string.
  rest = rest.substr(0, rest.find('%'));
  auto hp = common::SplitHostPort(rest);
  return hp ? hp->host : std::string(rest);
}

resolverEndpoint TLSEndpoint(std::string_view spec) {
  std::string_view rest = StripTLS(spec);
  size_t pct = rest.find('%');
  // The server name is everything after the first '%'; with no '%' it stays empty and serverName
  // later uses the host of addr.
  std::string sni = pct == std::string_view::npos ? "" : std::string(rest.substr(pct + 1));
  std::string addr = normalizeServer(rest.substr(0, pct));
  auto hp = common::SplitHostPort(addr);
  // A missing port, or the plain-DNS port 53, becomes the DoT port 853; any other port is kept, so
  // "dns.example:8853" stays as it is.
  if (!hp) {
    addr = common::JoinHostPort(addr, "853");
  } else if (hp->port == "53") {
    addr = common::JoinHostPort(hp->host, "853");
  }
  return resolverEndpoint{std::move(addr), true, std::move(sni)};
}

}  // namespace

// A text that already splits into host and port is returned as given. A bare IPv6 address contains
// colons, so it is bracketed before ":53" is added, which keeps the result splittable.
std::string normalizeServer(std::string_view s) {
  if (common::SplitHostPort(s)) return std::string(s);
  if (s.find(':') != std::string_view::npos) return "[" + std::string(s) + "]:53";
  return std::string(s) + ":53";
}

std::optional<resolverEndpoint> parseResolverEndpoint(std::string_view raw, bool allowPrivate) {
  std::string spec(common::TrimSpace(raw));
  if (spec.empty()) return std::nullopt;
  // The host alone decides between plain and TLS; the scheme, the server name and the port are
  // ignored here.
  std::string host = EndpointHost(spec);
  if (std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(host)) {
    if (allowPrivate && ip->IsPrivate()) return resolverEndpoint{normalizeServer(spec), false, ""};
    // A public address is always reached over TLS, named by itself.
    if (!spec.starts_with(kTLSPrefix)) spec = std::string(kTLSPrefix) + normalizeServer(host) + "%" + host;
  }
  // Host names and other non-IP lines stay plain only under allowPrivate; otherwise they fall
  // through to TLS, e.g. "dns.example" becomes "dns.example:853" with an empty server name.
  if (allowPrivate && !spec.starts_with(kTLSPrefix)) return resolverEndpoint{normalizeServer(spec), false, ""};
  return TLSEndpoint(spec);
}

std::shared_ptr<const Resolver> NewResolver(const std::vector<std::string>& forwarders, Duration timeout,
                                            bool allowPrivate, const ResolverOptions& options) {
  std::vector<std::string> list = forwarders.empty() ? DefaultForwarders() : forwarders;
  list = safe::FilterResolverIPs(list, allowPrivate);
  if (list.empty()) list = DefaultForwarders();
  const UpstreamFormatter& format = options.format ? options.format : dravikfile::FormatForwardUpstreams;
  std::vector<std::string> lines;
  auto formatted = format(list, allowPrivate);
  // A formatting failure retries with the defaults in TLS form. If that also fails, lines stays
  // empty and the last-resort endpoint below is used.
  if (!formatted) formatted = format(DefaultForwarders(), false);
  if (formatted) lines = std::move(*formatted);
  std::vector<resolverEndpoint> endpoints;
  for (const std::string& line : lines) {
    if (auto ep = parseResolverEndpoint(line, allowPrivate)) endpoints.push_back(std::move(*ep));
  }
  if (endpoints.empty()) endpoints.push_back(resolverEndpoint{"1.1.1.1:53", false, ""});
  return std::make_shared<const Resolver>(std::move(endpoints), timeout, options.tls, options.lookup);
}

namespace {

// An endpoint reached over TLS without a host lookup first: its address
// is an IP literal (or cannot be split, and fails as it is).
bool directTLS(const resolverEndpoint& ep) {
  // Plain endpoints always go through UDPClient::Exchange, which the asynchronous path does not
  // use, so any plain endpoint makes asynchronous_ false.
  if (!ep.tls) return false;
  auto hp = common::SplitHostPort(ep.addr);
  // The same three-way test that exchange uses to skip the host lookup. This keeps ExchangeAsync,
  // which never calls lookup_, limited to endpoints that would not be looked up anyway.
  return !hp || platform::IPAddr::Parse(hp->host) || !ValidPort(hp->port);
}

// The server name of an endpoint: its own, else the host of its address.
std::string serverName(const resolverEndpoint& ep) {
  // With no explicit name and an unsplittable address this returns "", and the TLS handshake then
  // works with an empty server name.
  if (!ep.sni.empty()) return ep.sni;
  auto hp = common::SplitHostPort(ep.addr);
  return hp ? hp->host : "";
}

}  // namespace

// asynchronous_ depends on endpoints_, which is declared and therefore initialized first. An empty
// list is never asynchronous, so tryEndpoint never sees zero endpoints.
Resolver::Resolver(std::vector<resolverEndpoint> endpoints, Duration timeout, platform::TlsClientConfig tls,
                   platform::HostLookup lookup)
    : endpoints_(std::move(endpoints)),
      timeout_(timeout <= Duration::zero() ? kDefaultResolverTimeout : timeout),
      asynchronous_(!endpoints_.empty() && std::all_of(endpoints_.begin(), endpoints_.end(), directTLS)),
      udpClient_(timeout_),
      tlsConfig_(std::move(tls)),
      lookup_(lookup ? std::move(lookup) : platform::SystemHostLookup()) {}

Resolver::~Resolver() {
  std::map<std::pair<std::string, std::string>, std::unique_ptr<TLSPipeline>> going;
  {
    common::MutexLock lock(pipelinesMu_);
    closing_ = true;
    // closing_ is set before the map is emptied, and the map is destroyed outside the lock.
    // Callbacks that run while connections close can then take pipelinesMu_ in tlsPipeline, see
    // closing_ and stop.
    going = std::move(pipelines_);
  }
  // Each connection fails what it still holds; those lookups end there
  // rather than move on to a connection that is already gone.
  going.clear();
}

Result<std::shared_ptr<const platform::TlsClientContext>> Resolver::tlsContext() const {
  // std::call_once builds the context once, even under concurrent first calls, and caches its
  // Result. A failure to load the trust store is returned again on every later TLS exchange
  // without a retry.
  std::call_once(tlsOnce_, [this] { tlsContext_ = platform::TlsClientContext::New(tlsConfig_); });
  return *tlsContext_;
}

bool SameResolver(const Upstream* a, const Upstream* b) {
  auto* ra = dynamic_cast<const Resolver*>(a);
  auto* rb = dynamic_cast<const Resolver*>(b);
  // dynamic_cast yields null for a null pointer or a non-Resolver upstream, so either case
  // compares unequal. The host lookup function is not part of the comparison.
  return ra != nullptr && rb != nullptr && ra->endpoints() == rb->endpoints() && ra->timeout() == rb->timeout() &&
         ra->tlsConfig().caFile == rb->tlsConfig().caFile;
}

TLSPipeline* Resolver::tlsPipeline(std::shared_ptr<const platform::TlsClientContext> ctx, const std::string& addr,
                                   const std::string& sni) const {
  common::MutexLock lock(pipelinesMu_);
  // Once the destructor has started, no new connection is made, and callers turn the null into a
  // "use of closed connection" error.
  if (closing_) return nullptr;
  // operator[] inserts an empty slot on first use and fills it in the next line. The pointer stays
  // valid after the lock is released, because std::map nodes do not move and entries are removed
  // only by the destructor.
  std::unique_ptr<TLSPipeline>& u = pipelines_[{addr, sni}];
  if (!u) u = std::make_unique<TLSPipeline>(std::move(ctx), addr, sni);
  return u.get();
}

Result<dnsmsg::Message> Resolver::exchangeAt(const dnsmsg::Message& query, const std::string& addr, bool tls,
                                             const std::string& sni) const {
  if (!tls) return udpClient_.Exchange(query, addr);
  auto ctx = tlsContext();
  if (!ctx) return std::unexpected(ctx.error());
  TLSPipeline* u = tlsPipeline(*ctx, addr, sni);
  if (u == nullptr) return Failf("dial tcp {}: use of closed connection", addr);
  // The deadline is taken per address, so each address tried by exchange gets the full timeout
  // again.
  return u->Exchange(query, std::chrono::steady_clock::now() + timeout_);
}

Result<dnsmsg::Message> Resolver::exchange(const dnsmsg::Message& query, const resolverEndpoint& ep) const {
  auto hp = common::SplitHostPort(ep.addr);
  std::string sni = serverName(ep);
  // An IP literal, an unsplittable address or a bad port is sent to as written; a bad port then
  // fails at dial time, as the https line does.
  if (!hp || platform::IPAddr::Parse(hp->host) || !ValidPort(hp->port)) {
    return exchangeAt(query, ep.addr, ep.tls, sni);
  }
  // An upstream named by host: the certificate is still checked against
  // that name, whichever of its addresses answers.
  auto addrs = lookup_(hp->host);
  if (!addrs) return std::unexpected(addrs.error());
  std::optional<Error> last;
  // Addresses are tried in lookup order, and the first successful transport wins. Responses are
  // validated only in Exchange, so a bad answer here is not retried at the next address.
  for (const platform::IPAddr& ip : *addrs) {
    auto resp = exchangeAt(query, common::JoinHostPort(ip.String(), hp->port), ep.tls, sni);
    if (resp) return resp;
    last = resp.error();
  }
  // An empty address list gives a "no such host" error of its own; otherwise the last address's
  // error is returned.
  if (!last) return Failf("lookup {}: no such host", hp->host);
  return std::unexpected(*last);
}

Result<dnsmsg::Message> Resolver::Exchange(std::string_view name, uint16_t qtype) const {
  if (endpoints_.empty()) return Fail("no upstream resolvers configured");
  if (!safe::ValidDNSName(name)) return Fail("invalid query name");
  dnsmsg::Message query = dnsmsg::NewQuery(name, qtype);
  std::optional<Error> last;
  // A transport error or a failed validation moves on to the next endpoint, and the last error is
  // kept for the caller.
  for (const resolverEndpoint& ep : endpoints_) {
    auto resp = exchange(query, ep);
    if (!resp) {
      last = resp.error();
      continue;
    }
    if (auto valid = safe::ValidateDNSMessage(&*resp, name, qtype); !valid) {
      last = valid.error();
      continue;
    }
    return resp;
  }
  // last is always set at this point, because endpoints_ is not empty and every iteration that
  // does not return stores an error.
  return std::unexpected(*last);
}

// Holds the state of one asynchronous lookup that survives across callbacks. It is shared by each
// endpoint's callback through a shared_ptr, so it outlives ExchangeAsync's frame.
struct Resolver::AsyncLookup {
  std::string name;
  uint16_t qtype = 0;
  dnsmsg::Message query;
  ExchangeDone done;
  std::optional<Error> last;  // the error of the endpoint tried last
};

void Resolver::ExchangeAsync(std::string_view name, uint16_t qtype, ExchangeDone done) const {
  // Endpoints that are not all direct TLS fall back to the base class's ExchangeAsync.
  if (!asynchronous_) return Upstream::ExchangeAsync(name, qtype, std::move(done));
  // A bad name completes at once, on the caller's thread, and nothing is sent.
  if (!safe::ValidDNSName(name)) return done(Fail("invalid query name"));
  auto l = std::make_shared<AsyncLookup>();
  l->name = std::string(name);
  l->qtype = qtype;
  l->query = dnsmsg::NewQuery(name, qtype);
  l->done = std::move(done);
  tryEndpoint(std::move(l), 0);
}

// The same steps as Exchange, one endpoint at a time: the answer of
// endpoint i comes back on its connection's thread, is decoded and checked
// there, and either ends the lookup or moves it on to endpoint i + 1.
void Resolver::tryEndpoint(std::shared_ptr<AsyncLookup> l, size_t i) const {
  // Reaching the end requires at least one endpoint to have failed and stored its error, because
  // asynchronous_ guarantees a non-empty list.
  if (i == endpoints_.size()) return l->done(std::unexpected(*l->last));
  const resolverEndpoint& ep = endpoints_[i];
  auto ctx = tlsContext();
  if (!ctx) {
    l->last = ctx.error();
    return tryEndpoint(std::move(l), i + 1);
  }
  TLSPipeline* u = tlsPipeline(*ctx, ep.addr, serverName(ep));
  // A closing resolver ends the lookup here instead of trying the remaining endpoints.
  if (u == nullptr) return l->done(Failf("dial tcp {}: use of closed connection", ep.addr));
  // The reference points into the shared AsyncLookup, not into l, so it stays valid after l is
  // moved into the callback, which keeps the object alive.
  const dnsmsg::Message& query = l->query;
  // The callback captures this, so the resolver must outlive pending submissions; the destructor
  // ensures this by closing the pipelines, which completes their pending callbacks.
  u->Submit(query, std::chrono::steady_clock::now() + timeout_, [this, l = std::move(l), i](Result<std::string> wire) {
    Result<dnsmsg::Message> resp = wire ? dnsmsg::Unpack(*wire) : std::unexpected(wire.error());
    if (resp) {
      auto valid = safe::ValidateDNSMessage(&*resp, l->name, l->qtype);
      if (valid) return l->done(std::move(resp));
      l->last = valid.error();
    } else {
      l->last = resp.error();
    }
    // l is const inside the callback, so it is copied rather than moved into the next step.
    tryEndpoint(l, i + 1);
  });
}

}  // namespace vntl::dnscache
