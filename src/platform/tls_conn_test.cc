#include "platform/tls_conn.h"

#include <gtest/gtest.h>

#include "dnsmsg/message.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::TLSTestServer;

class TlsConnTest : public ::testing::Test {
 protected:
  std::shared_ptr<const TlsClientContext> Context(const testing::TestCA& ca) {
    auto ctx = TlsClientContext::New(TlsClientConfig{ca.WriteCertFile(dir_.path())});
    EXPECT_TRUE(ctx.has_value());
    return *ctx;
  }
  static Deadline Soon(int ms = 3000) { return steady_clock::now() + milliseconds(ms); }

  testing::TempDir dir_;
  testing::TestCA ca_;
};

TEST_F(TlsConnTest, ExchangesFramedMessagesWithAVerifiedServer) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.0.2.1"}));
  auto conn = TlsConn::Dial(Context(ca_), server.addr(), "dns.test", Soon());
  ASSERT_TRUE(conn.has_value()) << conn.error().message();

  auto wire = *dnsmsg::Pack(dnsmsg::NewQuery("a.test", dnsmsg::kTypeA));
  std::string framed = std::string{static_cast<char>(wire.size() >> 8), static_cast<char>(wire.size())} + wire;
  ASSERT_TRUE(conn->Write(framed, Soon()).has_value());
  auto len = conn->ReadFull(2, Soon());
  ASSERT_TRUE(len.has_value()) << len.error().message();
  size_t n = static_cast<unsigned char>((*len)[0]) << 8 | static_cast<unsigned char>((*len)[1]);
  auto body = conn->ReadFull(n, Soon());
  ASSERT_TRUE(body.has_value());
  auto reply = dnsmsg::Unpack(*body);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->answer.size(), 1u);
  EXPECT_EQ(reply->answer[0].Text(), "a.test.\t300\tIN\tA\t192.0.2.1");
  EXPECT_EQ(server.server_names(), std::vector<std::string>{"dns.test"});
}

TEST_F(TlsConnTest, IPLiteralServerNameIsCheckedAsAnAddressAndNotSent) {
  TLSTestServer server(ca_, {.ips = {"127.0.0.1"}}, testing::AnswerA({"192.0.2.1"}));
  auto conn = TlsConn::Dial(Context(ca_), server.addr(), "127.0.0.1", Soon());
  ASSERT_TRUE(conn.has_value()) << conn.error().message();
  conn = std::unexpected(Error("closed"));  // hang up so the server logs the handshake
  for (int i = 0; i < 200 && server.server_names().empty(); ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(server.server_names(), std::vector<std::string>{""});
}

TEST_F(TlsConnTest, HandshakeFailures) {
  testing::TestCA other_ca("Other CA");
  TLSTestServer named(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({}));
  TLSTestServer foreign(other_ca, {.dns_names = {"dns.test"}}, testing::AnswerA({}));
  struct Case {
    const TLSTestServer* server;
    std::string name, reason;
  } cases[] = {
      {&named, "other.test", "certificate verify failed: hostname mismatch"},
      {&named, "127.0.0.1", "certificate verify failed: IP address mismatch"},
      {&named, "", "server name required"},
      {&foreign, "dns.test", "certificate verify failed: unable to get local issuer certificate"},
  };
  auto ctx = Context(ca_);
  for (const Case& c : cases) {
    auto conn = TlsConn::Dial(ctx, c.server->addr(), c.name, Soon());
    ASSERT_FALSE(conn.has_value()) << c.name;
    EXPECT_EQ(conn.error().message(), "tls handshake " + c.server->addr() + ": " + c.reason);
  }
}

TEST_F(TlsConnTest, SystemRootsHonourSSLCertFile) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({}));
  auto system = TlsClientContext::New({});
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(TlsConn::Dial(*system, server.addr(), "dns.test", Soon()).error().message(),
            "tls handshake " + server.addr() + ": certificate verify failed: unable to get local issuer certificate");

  testing::ScopedEnv env("SSL_CERT_FILE", ca_.WriteCertFile(dir_.path()).c_str());
  auto trusting = TlsClientContext::New({});
  ASSERT_TRUE(trusting.has_value());
  EXPECT_TRUE(TlsConn::Dial(*trusting, server.addr(), "dns.test", Soon()).has_value());
}

TEST_F(TlsConnTest, DeadlineCoversTheHandshakeAndTheRead) {
  TLSTestServer stalled(ca_, {.dns_names = {"dns.test"}, .stall_handshake = true}, testing::AnswerA({}));
  auto start = steady_clock::now();
  auto conn = TlsConn::Dial(Context(ca_), stalled.addr(), "dns.test", Soon(200));
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().message(), "tls handshake " + stalled.addr() + ": i/o timeout");
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));

  TLSTestServer slow(ca_, {.dns_names = {"dns.test"}}, [](const testing::DNSRequest& r) {
    testing::DNSReply reply = testing::DNSReply::Of(testing::Answer(r.query, {}));
    reply.delay = milliseconds(1500);
    return reply;
  });
  auto ok = TlsConn::Dial(Context(ca_), slow.addr(), "dns.test", Soon());
  ASSERT_TRUE(ok.has_value());
  auto wire = *dnsmsg::Pack(dnsmsg::NewQuery("a.test", dnsmsg::kTypeA));
  ASSERT_TRUE(ok->Write(std::string{0, static_cast<char>(wire.size())} + wire, Soon()).has_value());
  EXPECT_EQ(ok->ReadFull(2, Soon(100)).error().message(), "read tcp " + slow.addr() + ": i/o timeout");
}

TEST_F(TlsConnTest, ClosedConnectionsAndRefusedPorts) {
  TLSTestServer closing(ca_, {.dns_names = {"dns.test"}}, [](const testing::DNSRequest&) {
    testing::DNSReply reply;
    reply.close = true;
    return reply;
  });
  auto conn = TlsConn::Dial(Context(ca_), closing.addr(), "dns.test", Soon());
  ASSERT_TRUE(conn.has_value());
  auto wire = *dnsmsg::Pack(dnsmsg::NewQuery("a.test", dnsmsg::kTypeA));
  ASSERT_TRUE(conn->Write(std::string{0, static_cast<char>(wire.size())} + wire, Soon()).has_value());
  EXPECT_EQ(conn->ReadFull(2, Soon()).error().message(), "read tcp " + closing.addr() + ": EOF");

  std::string gone;
  {
    TLSTestServer temporary(ca_, {.dns_names = {"dns.test"}}, testing::AnswerA({}));
    gone = temporary.addr();
  }
  EXPECT_EQ(TlsConn::Dial(Context(ca_), gone, "dns.test", Soon()).error().message(),
            "dial tcp " + gone + ": connection refused");
  EXPECT_EQ(TlsConn::Dial(Context(ca_), "dns.test:853", "dns.test", Soon()).error().message(),
            "dial tcp dns.test:853: host is not an IP address");
}

}  // namespace
}  // namespace vntl::platform
