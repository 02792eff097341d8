/*
 * Checks the resolver from line parsing through live exchanges. The table tests pin down how
 * normalizeServer, parseResolverEndpoint and NewResolver map forwarder text to endpoints. UDP test
 * servers with scripted replies drive Exchange through failover, validation failures and the exact
 * error texts. A fixture with a private test CA runs DNS-over-TLS servers to check certificate
 * names, the asynchronous walk, host-name lookups, timeouts and a cache file round trip. A final
 * test enters a private network namespace holding the two default addresses and runs NewResolver's
 * defaults end to end.
 */
#include "dnscache/resolver.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <map>

#include "common/hostport.h"
#include "dnscache/cache_file.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/netns.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

using std::chrono::milliseconds;
using testing::DNSReply;
using testing::DNSRequest;
using testing::UDPTestServer;

// Sets only the trust store. format and lookup stay empty, so NewResolver uses the real forwarder
// formatter and the system resolver.
ResolverOptions Options(std::string caFile = "") {
  return ResolverOptions{.tls = {std::move(caFile)}};
}

// A plain-UDP endpoint with no server name, as parseResolverEndpoint makes for private resolvers.
resolverEndpoint Plain(std::string addr) { return resolverEndpoint{std::move(addr), false, ""}; }

// Takes the reply by value and returns the tweaked copy, so a canned reply can get a delay or a
// changed source port in one expression.
DNSReply With(DNSReply r, std::function<void(DNSReply&)> f) {
  f(r);
  return r;
}

TEST(ResolverTest, NormalizeServer) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"1.1.1.1", "1.1.1.1:53"},       {"1.1.1.1:5353", "1.1.1.1:5353"},
      {"2001:db8::1", "[2001:db8::1]:53"}, {"[2001:db8::1]:853", "[2001:db8::1]:853"},
      {"dns.example", "dns.example:53"},
  };
  // Covers a bare IPv6 address gaining brackets and port 53, and a bracketed address with a port
  // passing unchanged.
  for (const Case& c : cases) EXPECT_EQ(normalizeServer(c.in), c.want) << c.in;
}

TEST(ResolverTest, ParseResolverEndpoint) {
  struct Case {
    std::string spec;
    bool allowPrivate;
    std::optional<resolverEndpoint> want;
  } cases[] = {
      {"  ", false, std::nullopt},
      {"tls://1.1.1.1:853%cloudflare-dns.com", false, resolverEndpoint{"1.1.1.1:853", true, "cloudflare-dns.com"}},
      {"192.168.1.1", true, Plain("192.168.1.1:53")},
      {"192.168.1.1:53", true, Plain("192.168.1.1:53")},
      {"8.8.8.8:53", true, resolverEndpoint{"8.8.8.8:853", true, "8.8.8.8"}},
      {"9.9.9.9:5353", false, resolverEndpoint{"9.9.9.9:853", true, "9.9.9.9"}},
      {"192.168.1.1", false, resolverEndpoint{"192.168.1.1:853", true, "192.168.1.1"}},
      {"tls://[2001:db8::1]:53%dns.example", false, resolverEndpoint{"[2001:db8::1]:853", true, "dns.example"}},
      {"tls://dns.example", false, resolverEndpoint{"dns.example:853", true, ""}},
      {"tls://dns.example:8853%dns.example", true, resolverEndpoint{"dns.example:8853", true, "dns.example"}},
      {"dns.example", true, Plain("dns.example:53")},
      {"https://dns.example/dns-query", false, resolverEndpoint{"https://dns.example/dns-query", true, ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseResolverEndpoint(c.spec, c.allowPrivate), c.want) << c.spec;
}

TEST(ResolverTest, NewResolverEndpoints) {
  using Eps = std::vector<resolverEndpoint>;
  // The defaults come from the real formatter, which gives each default address its server name.
  const Eps defaults = {{"1.1.1.1:853", true, "cloudflare-dns.com"}, {"8.8.8.8:853", true, "dns.google"}};
  struct Case {
    std::vector<std::string> forwarders;
    bool allowPrivate;
    Eps want;
  } cases[] = {
      {{"1.1.1.1", "8.8.8.8"}, false, defaults},
      {{}, false, defaults},
      {{"192.168.1.1", " "}, false, defaults},                // everything filtered away
      {{"1.1.1.1", "208.67.222.222"}, false, defaults},      // no server name for 208.67.222.222
      {{"9.9.9.9"}, false, {{"9.9.9.9:853", true, "dns.quad9.net"}}},
      {{"192.168.1.1", "10.0.0.1"}, true, {Plain("192.168.1.1:53"), Plain("10.0.0.1:53")}},
      {{"8.8.8.8:5353"}, false, {{"8.8.8.8:5353", true, "dns.google"}}},
  };
  // Each case checks only the endpoint list. The 100 ms timeout is irrelevant, since nothing is
  // sent.
  for (const Case& c : cases) {
    auto r = NewResolver(c.forwarders, milliseconds(100), c.allowPrivate, Options());
    EXPECT_EQ(r->endpoints(), c.want) << c.forwarders.size();
  }
  ResolverOptions nothing = Options();
  nothing.format = [](const std::vector<std::string>&, bool) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{" "};
  };
  EXPECT_EQ(NewResolver({"1.1.1.1"}, milliseconds(1), false, nothing)->endpoints(), Eps{Plain("1.1.1.1:53")});
  // Both zero and negative timeouts become kDefaultResolverTimeout.
  EXPECT_EQ(NewResolver({}, Duration::zero(), false, Options())->timeout(), std::chrono::seconds(4));
  EXPECT_EQ(NewResolver({}, milliseconds(-5), false, Options())->timeout(), std::chrono::seconds(4));
}

// One resolver over two plain servers; the first behaves as each case says,
// the second always answers.
TEST(ResolverTest, ExchangeTakesTheFirstValidAnswer) {
  struct Case {
    std::string what;
    std::function<DNSReply(const DNSRequest&)> first;
  } cases[] = {
      {"silent", [](const DNSRequest&) { return DNSReply::None(); }},
      {"too slow",
       [](const DNSRequest& r) {
         return With(DNSReply::Of(testing::Answer(r.query, {"a.example. 60 IN A 192.0.2.1"})),
                     [](DNSReply& x) { x.delay = milliseconds(400); });
       }},
      {"rebinding address",
       [](const DNSRequest& r) { return DNSReply::Of(testing::Answer(r.query, {"a.example. 60 IN A 10.0.0.1"})); }},
      {"server failure", [](const DNSRequest& r) { return DNSReply::Of(testing::Answer(r.query, {}, 2)); }},
  };
  for (const Case& c : cases) {
    UDPTestServer first(c.first);
    UDPTestServer second(testing::AnswerA({"192.0.2.44"}));
    Resolver r({Plain(first.addr()), Plain(second.addr())}, milliseconds(200));
    auto resp = r.Exchange("a.example", dnsmsg::kTypeA);
    ASSERT_TRUE(resp.has_value()) << c.what << ": " << resp.error().message();
    ASSERT_EQ(resp->answer.size(), 1u);
    // The expected TTL is 300, not the 60 used elsewhere, because this is what testing::AnswerA
    // produced for the second server.
    EXPECT_EQ(resp->answer[0].Text(), "a.example.\t300\tIN\tA\t192.0.2.44") << c.what;
    EXPECT_EQ(first.queries(), 1) << c.what;
  }
}

TEST(ResolverTest, ExchangeFailuresReportTheLastEndpoint) {
  auto answer = [](std::vector<std::string> records, std::function<void(dnsmsg::Message&)> f = nullptr) {
    return [records, f](const DNSRequest& r) {
      dnsmsg::Message m = testing::Answer(r.query, records);
      if (f) f(m);
      return DNSReply::Of(m);
    };
  };
  const std::vector<std::string> ok = {"a.example. 60 IN A 192.0.2.1"};
  std::string big;
  // Each of the 40 pieces is a space, two quotes and 40 x's, 43 characters in all, so big is 1720
  // characters. The first 600 characters exceed the per-record limit, and two full copies exceed
  // the 1232-byte datagram limit.
  for (int i = 0; i < 40; ++i) big += " \"" + std::string(40, 'x') + "\"";
  struct Case {
    std::string what;
    testing::DNSHandler handler;
    std::string err;  // "ADDR" stands for the server's address
  } cases[] = {
      {"timeout", [](const DNSRequest&) { return DNSReply::None(); }, "read udp ADDR: i/o timeout"},
      {"truncated", answer(ok, [](dnsmsg::Message& m) { m.truncated = true; }), "truncated response"},
      {"other question", answer(ok, [](dnsmsg::Message& m) { m.question[0].name = "b.example."; }),
       "qname mismatch"},
      {"other type", answer(ok, [](dnsmsg::Message& m) { m.question[0].type = 28; }), "qtype mismatch"},
      {"foreign owner", answer({"evil.example. 60 IN A 192.0.2.1"}), "unexpected answer owner evil.example."},
      {"rebinding", answer({"a.example. 60 IN A 127.0.0.1"}), "rebinding A record"},
      {"oversized record", answer({"a.example. 60 IN TXT" + big.substr(0, 600)}), "resource record too large"},
      {"oversized datagram", answer({"a.example. 60 IN TXT" + big, "a.example. 60 IN TXT" + big}),
       "read udp ADDR: response larger than 1232 bytes"},
      {"unparsable",
       [](const DNSRequest& r) {
         std::string wire = *dnsmsg::Pack(testing::Answer(r.query, {"a.example. 60 IN A 192.0.2.1"}));
         return DNSReply::Raw(wire.substr(0, wire.size() - 3));
       },
       "unpack dns message: answer section incomplete"},
      {"answer from another port",
       [&](const DNSRequest& r) {
         // A reply from another port is ignored, so the client keeps waiting and times out.
         return With(answer(ok)(r), [](DNSReply& x) { x.from_other_port = true; });
       },
       "read udp ADDR: i/o timeout"},
  };
  for (const Case& c : cases) {
    UDPTestServer last(c.handler);
    // The first endpoint fails too: nothing listens on its port.
    std::string closed;
    {
      // The server is bound and then destroyed, which leaves a local port with nothing listening
      // for the first endpoint.
      UDPTestServer gone(testing::AnswerA({}));
      closed = gone.addr();
    }
    Resolver r({Plain(closed), Plain(last.addr())}, milliseconds(200));
    auto resp = r.Exchange("a.example", dnsmsg::kTypeA);
    ASSERT_FALSE(resp.has_value()) << c.what;
    std::string want = c.err;
    // Only the last endpoint's error is reported, so ADDR is always replaced with the second
    // server's address.
    if (auto pos = want.find("ADDR"); pos != std::string::npos) want.replace(pos, 4, last.addr());
    EXPECT_EQ(resp.error().message(), want) << c.what;
  }
}

TEST(ResolverTest, WrongIDsAreIgnoredUntilTheRightOneArrives) {
  UDPTestServer server([](const DNSRequest& r) {
    dnsmsg::Message good = testing::Answer(r.query, {"a.example. 60 IN A 192.0.2.1"});
    dnsmsg::Message forged = testing::Answer(r.query, {"a.example. 60 IN A 192.0.2.66"});
    // A reply with an ID one higher and a junk "x" datagram arrive first. Both must be skipped
    // while the client keeps reading for the correct ID within the 1000 ms timeout.
    forged.id = static_cast<uint16_t>(good.id + 1);
    DNSReply reply = DNSReply::Of(forged);
    reply.wires.push_back("x");
    reply.wires.push_back(*dnsmsg::Pack(good));
    return reply;
  });
  Resolver r({Plain(server.addr())}, milliseconds(1000));
  auto resp = r.Exchange("a.example", dnsmsg::kTypeA);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->answer[0].Text(), "a.example.\t60\tIN\tA\t192.0.2.1");
}

TEST(ResolverTest, RefusesBeforeSending) {
  UDPTestServer server(testing::AnswerA({"192.0.2.1"}));
  Resolver r({Plain(server.addr())}, milliseconds(200));
  // The names contain a space, are 254 characters long, or have an empty label; each must fail
  // before any datagram is sent, as the zero query count checks.
  for (std::string name : std::vector<std::string>{"a b.example", std::string(254, 'a'), "a..example"}) {
    EXPECT_EQ(r.Exchange(name, dnsmsg::kTypeA).error().message(), "invalid query name") << name;
  }
  EXPECT_EQ(server.queries(), 0);
  EXPECT_EQ(Resolver({}, milliseconds(1)).Exchange("a.example", 1).error().message(),
            "no upstream resolvers configured");
}

// The https line parses to a TLS endpoint whose port cannot be dialed. With a UDP endpoint after
// it the exchange still succeeds; on its own the dial error is returned.
TEST(ResolverTest, UnreachableHTTPSLineFallsThroughToTheNextEndpoint) {
  UDPTestServer server(testing::AnswerA({"192.0.2.1"}));
  Resolver r({*parseResolverEndpoint("https://dns.example/dns-query", false), Plain(server.addr())},
             milliseconds(200));
  EXPECT_TRUE(r.Exchange("a.example", dnsmsg::kTypeA).has_value());
  Resolver alone({*parseResolverEndpoint("https://dns.example/dns-query", false)}, milliseconds(200));
  EXPECT_EQ(alone.Exchange("a.example", dnsmsg::kTypeA).error().message(),
            "dial tcp https://dns.example/dns-query: unknown port");
}

class DoTResolverTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::TestCA ca_;
  // caFile_ is initialized after dir_ and ca_ because it is declared after them, so the directory
  // and the CA exist when the file is written.
  std::string caFile_ = ca_.WriteCertFile(dir_.path());
};

TEST_F(DoTResolverTest, ExchangesOverTLSAndChecksTheServer) {
  testing::TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.0.2.1"}));
  Resolver good({{server.addr(), true, "dns.test"}}, milliseconds(2000), {caFile_});
  auto resp = good.Exchange("a.example", dnsmsg::kTypeA);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->answer[0].Text(), "a.example.\t300\tIN\tA\t192.0.2.1");

  Resolver wrongName({{server.addr(), true, "other.test"}}, milliseconds(2000), {caFile_});
  // The certificate is issued for "dns.test" only, so the name "other.test" fails verification.
  EXPECT_EQ(wrongName.Exchange("a.example", dnsmsg::kTypeA).error().message(),
            "tls handshake " + server.addr() + ": certificate verify failed: hostname mismatch");
  // Without a server name the address's host is checked, as an address.
  Resolver byAddress({{server.addr(), true, ""}}, milliseconds(2000), {caFile_});
  EXPECT_EQ(byAddress.Exchange("a.example", dnsmsg::kTypeA).error().message(),
            "tls handshake " + server.addr() + ": certificate verify failed: IP address mismatch");
}

// The asynchronous lookup takes the endpoints in the same order with the
// same checks as Exchange, and completes on the connection's thread: a
// rebinding answer from the first moves it on to the second; when all fail
// the last error stands; a bad name fails at once.
TEST_F(DoTResolverTest, ExchangeAsyncWalksTheEndpointsWithTheSameChecks) {
  testing::TLSTestServer rebinding(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.168.1.1"}));
  testing::TLSTestServer good(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.0.2.1"}));
  // Records whether the callback ran on the calling thread. A synchronous failure runs there,
  // while a network reply arrives on a connection thread.
  auto wait = [](const Resolver& r, std::string_view name) {
    std::promise<Result<dnsmsg::Message>> done;
    auto got = done.get_future();
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran;
    r.ExchangeAsync(name, dnsmsg::kTypeA, [&](Result<dnsmsg::Message> resp) {
      ran = std::this_thread::get_id();
      done.set_value(std::move(resp));
    });
    Result<dnsmsg::Message> resp = got.get();
    return std::make_pair(std::move(resp), ran == caller);
  };
  Resolver both({{rebinding.addr(), true, "dns.test"}, {good.addr(), true, "dns.test"}}, milliseconds(2000), {caFile_});
  ASSERT_TRUE(both.Asynchronous());
  auto [resp, inCaller] = wait(both, "a.example");
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->answer[0].Text(), "a.example.\t300\tIN\tA\t192.0.2.1");
  EXPECT_FALSE(inCaller);
  EXPECT_EQ(rebinding.queries(), 1);

  Resolver onlyBad({{rebinding.addr(), true, "dns.test"}}, milliseconds(2000), {caFile_});
  EXPECT_EQ(wait(onlyBad, "a.example").first.error().message(), "rebinding A record");
  auto [invalid, invalidInCaller] = wait(onlyBad, "bad name.example");
  EXPECT_EQ(invalid.error().message(), "invalid query name");
  EXPECT_TRUE(invalidInCaller);
  // A plain endpoint makes the resolver synchronous, since directTLS is false for it.
  EXPECT_FALSE(Resolver({{"192.0.2.1:53", false, ""}}, milliseconds(100), {}).Asynchronous());
}

TEST_F(DoTResolverTest, UpstreamsNamedByHostAreLookedUp) {
  testing::TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.0.2.1"}));
  std::string port = common::SplitHostPort(server.addr())->port;
  std::vector<std::string> asked;
  // Records every host asked about. For "dns.test" it returns an address with no listener first
  // and the server's address second.
  platform::HostLookup lookup = [&](std::string_view host) -> Result<std::vector<platform::IPAddr>> {
    asked.emplace_back(host);
    if (host != "dns.test") return Failf("lookup {}: no such host", host);
    // The first address has nothing listening; the second is the server.
    return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("127.0.0.2"), *platform::IPAddr::Parse("127.0.0.1")};
  };
  Resolver byName({{"dns.test:" + port, true, ""}}, milliseconds(2000), {caFile_}, lookup);
  auto resp = byName.Exchange("a.example", dnsmsg::kTypeA);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  // The handshake used the host name, not the address that answered, as the server name.
  EXPECT_EQ(server.server_names(), std::vector<std::string>{"dns.test"});

  Resolver unknown({{"nowhere.test:" + port, true, ""}}, milliseconds(2000), {caFile_}, lookup);
  EXPECT_EQ(unknown.Exchange("a.example", dnsmsg::kTypeA).error().message(), "lookup nowhere.test: no such host");
  // Each exchange looks its host up exactly once, and the lookup error is passed on unchanged.
  EXPECT_EQ(asked, (std::vector<std::string>{"dns.test", "nowhere.test"}));
}

TEST_F(DoTResolverTest, TransportFailures) {
  testing::TLSTestServer wrongID(ca_, {.dns_names = {"dns.test"}}, [](const DNSRequest& r) {
    dnsmsg::Message m = testing::Answer(r.query, {"a.example. 60 IN A 192.0.2.1"});
    // XOR with 0x5555 always changes the ID, so the reply can never match.
    m.id = static_cast<uint16_t>(m.id ^ 0x5555);
    return DNSReply::Of(m);
  });
  testing::TLSTestServer slow(ca_, {.dns_names = {"dns.test"}}, [](const DNSRequest& r) {
    // The 3000 ms delay is twice the 1500 ms limit, so the read times out after a completed
    // handshake.
    return With(DNSReply::Of(testing::Answer(r.query, {})), [](DNSReply& x) { x.delay = milliseconds(3000); });
  });
  testing::TLSTestServer stalled(ca_, {.dns_names = {"dns.test"}, .stall_handshake = true}, testing::AnswerA({}));
  // Each time limit leaves a busy machine ample time for the handshake
  // where the case is about what follows it.
  struct Case {
    const testing::TLSTestServer* server;
    milliseconds limit;
    std::string err;
  } cases[] = {
      {&wrongID, milliseconds(5000), "read tcp ADDR: id mismatch"},
      {&slow, milliseconds(1500), "read tcp ADDR: i/o timeout"},
      {&stalled, milliseconds(300), "tls handshake ADDR: i/o timeout"},
  };
  for (const Case& c : cases) {
    Resolver r({{c.server->addr(), true, "dns.test"}}, c.limit, {caFile_});
    std::string want = c.err;
    want.replace(want.find("ADDR"), 4, c.server->addr());
    EXPECT_EQ(r.Exchange("a.example", dnsmsg::kTypeA).error().message(), want);
  }
}

TEST_F(DoTResolverTest, AnswersRoundTripThroughTheCacheAndItsFile) {
  testing::TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, [](const DNSRequest& r) {
    const std::string& name = r.query.question[0].name;
    // An NXDOMAIN answer must still produce a cache entry, since the loop below requires one for
    // every name.
    if (name == "gone.example.") return DNSReply::Of(testing::Answer(r.query, {}, dnsmsg::kRcodeNameError));
    return DNSReply::Of(testing::Answer(r.query, {name + " 120 IN CNAME edge." + name, "edge." + name + " 60 IN A 192.0.2.1",
                                                  "edge." + name + " 60 IN A 192.0.2.2"}));
  });
  Resolver resolver({{server.addr(), true, "dns.test"}}, milliseconds(2000), {caFile_});
  Cache cache(16);
  cache.BumpNetworkGen();
  // The capital in "B.example" is kept through the exchange, the cache entry and the file.
  for (std::string name : {"a.example", "B.example", "gone.example", "c.example"}) {
    auto resp = resolver.Exchange(name, dnsmsg::kTypeA);
    ASSERT_TRUE(resp.has_value()) << name << ": " << resp.error().message();
    auto entry = safeEntryFromMsg(&*resp, name, dnsmsg::kTypeA, Time::Now(), cache.NetworkGen());
    ASSERT_TRUE(entry.has_value()) << name;
    cache.Put(*entry);
  }
  std::string path = dir_.Path("cache/dns-cache.lru.json");
  ASSERT_TRUE(SaveFile(path, cache).has_value());
  Cache loaded(16);
  ASSERT_TRUE(LoadFile(path, loaded).has_value());
  EXPECT_EQ(loaded.Snapshot(), cache.Snapshot());
  ASSERT_EQ(loaded.Len(), 4u);
  // The snapshot lists entries most recent first: c.example was put last and is at index 0, while
  // B.example, put second, is at index 2.
  EXPECT_EQ(loaded.Snapshot()[0].Name, "c.example.");
  // Answers[1] follows the CNAME record at index 0, and the record keeps its own TTL of 60.
  EXPECT_EQ(loaded.Snapshot()[2].Answers[1], "edge.B.example.\t60\tIN\tA\t192.0.2.1");
}

// The default brand forwarders, reached over TLS on port 853 at their real
// addresses inside a network namespace of this test's own.
TEST_F(DoTResolverTest, DefaultForwardersEndToEnd) {
  testing::EnterPrivateNetwork({"1.1.1.1/32", "8.8.8.8/32"});
  auto cloudflare = std::make_unique<testing::TLSTestServer>(
      ca_, testing::TLSTestServer::Options{.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}},
      testing::AnswerA({"192.0.2.11"}));
  testing::TLSTestServer google(ca_, {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}},
                                testing::AnswerA({"192.0.2.88"}));
  // Options() leaves caFile empty, so the resolver uses the default trust store; SSL_CERT_FILE
  // points that store at the test CA.
  testing::ScopedEnv env("SSL_CERT_FILE", caFile_.c_str());
  auto resolver = NewResolver({"1.1.1.1", "8.8.8.8"}, milliseconds(2000), false, Options());

  auto resp = resolver->Exchange("a.example", dnsmsg::kTypeA);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->answer[0].Text(), "a.example.\t300\tIN\tA\t192.0.2.11");
  EXPECT_EQ(cloudflare->server_names(), std::vector<std::string>{"cloudflare-dns.com"});

  // A server at Cloudflare's address whose certificate names another host
  // is refused, and the next forwarder answers.
  cloudflare.reset();
  // The replacement server at the first address presents a certificate for the second forwarder's
  // name, so the first endpoint fails verification and the exchange moves on.
  cloudflare = std::make_unique<testing::TLSTestServer>(
      ca_, testing::TLSTestServer::Options{.addr = "1.1.1.1:853", .dns_names = {"dns.google"}},
      testing::AnswerA({"192.0.2.12"}));
  resp = resolver->Exchange("a.example", dnsmsg::kTypeA);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->answer[0].Text(), "a.example.\t300\tIN\tA\t192.0.2.88");
  // The refused server gets no query, because verification fails during the handshake, before
  // anything is sent.
  EXPECT_EQ(cloudflare->queries(), 0);

  auto onlyCloudflare = NewResolver({"1.1.1.1"}, milliseconds(2000), false, Options());
  // With a single forwarder there is no fallback, and the handshake error is returned as it is.
  EXPECT_EQ(onlyCloudflare->Exchange("a.example", dnsmsg::kTypeA).error().message(),
            "tls handshake 1.1.1.1:853: certificate verify failed: hostname mismatch");
}

}  // namespace
}  // namespace vntl::dnscache
