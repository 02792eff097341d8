/*
 * Runs probeCaptivePortal against a loopback HTTP server whose handler picks each reply, then
 * checks the verdict and the requests the server saw. The fixture's Probe helper points the
 * configured URL at kURL, records every host the URL check looks up, maps every connection to the
 * server's port and fixes the clock at kNow. The tests for a refused connection and a rejected URL
 * build their own ProbeOptions the same way. A verdict is compared whole, so the failure detail
 * text must match exactly.
 */
#include "network/captive_probe.h"

#include <atomic>

#include <gtest/gtest.h>

#include "testing/http/http_server.h"

namespace vntl::network {
namespace {

using testing::HTTPReply;
using testing::HTTPRequest;
using testing::HTTPServer;
using testing::Redirect;
using testing::Respond;

// Must stay the host inside kURL: the Host header and the recorded lookups are compared against
// it.
constexpr std::string_view kHost = "portal-check.example";
constexpr std::string_view kURL = "http://portal-check.example/hotspot-detect.html";

// The probe's host resolves to a public documentation address, so the URL
// check passes as it would on a real network; the HTTP client is mapped to
// the loopback server, so nothing leaves this machine.
class ProbeTest : public ::testing::Test {
 protected:
  explicit ProbeTest() { config_.network_monitor.captive_probe_url = std::string(kURL); }

  // The default matches ProbeOptions' own timeout; cases that wait on a silent or stalled server
  // pass 300 ms so they end quickly.
  std::optional<Status> Probe(const HTTPServer& server, std::chrono::milliseconds timeout = std::chrono::seconds(4)) {
    ProbeOptions options;
    // Every lookup answers with one public address, so the URL check passes, and the host is kept
    // for SendsOnePlainGETWithTheUserAgent.
    options.lookup = [this](std::string_view host) -> Result<std::vector<platform::IPAddr>> {
      looked_up_.emplace_back(host);
      return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("203.0.113.80")};
    };
    // Empty HOST and PORT match any request, so redirect targets reach the same server as the
    // first request.
    options.connectTo = {fmt::format("::127.0.0.1:{}", server.port())};
    options.timeout = timeout;
    return probeCaptivePortal(config_, [] { return kNow; }, options);
  }

  // The offset of 3600 seconds is not zero, so a status that was not converted to UTC shows up as
  // a nonzero Offset().
  static inline const Time kNow = Time::Unix(1700000000, 5).WithOffset(3600);
  brand::Config config_;
  std::vector<std::string> looked_up_;
};

TEST_F(ProbeTest, ResponsesThatLookOpenReportNothing) {
  struct Case {
    std::string name;
    HTTPReply reply;
  } cases[] = {
      {"204 with a body", Respond(204, "anything at all")},
      {"204 without a length", {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", false}},
      {"200 with Success", Respond(200, "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>")},
      {"Success at the end of the first 512 bytes", Respond(200, std::string(505, 'x') + "Success")},
      {"500 with Success", Respond(500, "Success")},
  };
  for (const Case& c : cases) {
    // A fresh server per case, so requests from earlier cases are not counted.
    HTTPServer server([&](const HTTPRequest&) { return c.reply; });
    EXPECT_EQ(Probe(server), std::nullopt) << c.name;
  }
}

TEST_F(ProbeTest, AnyOtherResponseIsACaptivePortal) {
  struct Case {
    std::string name;
    HTTPReply reply;
  } cases[] = {
      {"200 sign-in page", Respond(200, "<html>Please sign in</html>")},
      {"200 empty", Respond(200, "")},
      {"Success only after byte 512", Respond(200, std::string(506, 'x') + "Success")},
      {"511", Respond(511, "login required")},
      {"redirect without a Location", Respond(302, "moved")},
      // The head arrived; the body never comes before the time runs out.
      {"stalled body",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true}},
  };
  for (const Case& c : cases) {
    HTTPServer server([&](const HTTPRequest&) { return c.reply; });
    // In the stalled case the 300 ms run out while the body is read; the head is already in, so
    // this is a response, not a failure.
    std::optional<Status> got = Probe(server, std::chrono::milliseconds(300));
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, CaptivePortalStatus(kNow)) << c.name;
    EXPECT_EQ(got->CheckedAt.Offset(), 0) << c.name;
  }
}

TEST_F(ProbeTest, SendsOnePlainGETWithTheUserAgent) {
  HTTPServer server([](const HTTPRequest&) { return Respond(204, ""); });
  EXPECT_EQ(Probe(server), std::nullopt);
  std::vector<HTTPRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/hotspot-detect.html");
  EXPECT_EQ(requests[0].Header("Host"), kHost);
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/5.0 (compatible; VNTL-NetworkMonitor/1.0)");
  // A plain GET sends no body, so no Content-Length header is expected.
  EXPECT_EQ(requests[0].Header("Content-Length"), "");
  // Only the first URL's host is looked up.
  EXPECT_EQ(looked_up_, std::vector<std::string>{std::string(kHost)});
}

TEST_F(ProbeTest, EmptySettingProbesTheBuiltInPage) {
  config_.network_monitor.captive_probe_url = "";
  HTTPServer server([](const HTTPRequest&) { return Respond(200, "Success"); });
  EXPECT_EQ(Probe(server), std::nullopt);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Host"), "captive.apple.com");
  EXPECT_EQ(server.Requests()[0].target, "/hotspot-detect.html");
}

TEST_F(ProbeTest, FollowsRedirectsToTheFinalPage) {
  struct Case {
    int status;
    std::string final_body;
    bool captive;
  } cases[] = {
      {302, "Success", false}, {301, "Success", false}, {303, "<html>portal login</html>", true},
      {307, "Success", false}, {308, "<html>portal login</html>", true},
  };
  for (const Case& c : cases) {
    HTTPServer server([&](const HTTPRequest& req) {
      // The Location is relative; the second request's target shows it was resolved against the
      // probe URL.
      if (req.target == "/hotspot-detect.html") return Redirect(c.status, "/login?from=probe");
      return Respond(200, c.final_body);
    });
    std::optional<Status> got = Probe(server);
    // Whether the result is a portal depends only on the final page's body, whatever the redirect
    // status was.
    EXPECT_EQ(got.has_value(), c.captive) << c.status;
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].target, "/login?from=probe");
  }
}

// Ten redirects are followed; the eleventh ends the exchange without a
// response.
TEST_F(ProbeTest, AtMostTenRedirects) {
  for (int hops : {10, 11}) {
    HTTPServer server([hops](const HTTPRequest& req) {
      // substr(2) drops the "/r" of "/r<n>" to get the hop number.
      int n = req.target == "/hotspot-detect.html" ? 0 : std::stoi(req.target.substr(2));
      if (n < hops) return Redirect(302, fmt::format("/r{}", n + 1));
      return Respond(200, "Success");
    });
    std::optional<Status> got = Probe(server);
    // With 10 hops the server sends /hotspot-detect.html, then /r1 to /r9, as redirects, and /r10
    // answers: 11 requests, and the body reads open.
    if (hops == 10) {
      EXPECT_EQ(got, std::nullopt);
      EXPECT_EQ(server.Requests().size(), 11u);
    } else {
      ASSERT_TRUE(got);
      // With 11 hops the 11th response, from /r10, redirects again after 10 redirects already
      // followed, so the error names the next target /r11 and the count of requests stays at 11.
      EXPECT_EQ(*got, ProbeFailedStatus(kNow, "Get \"http://portal-check.example/r11\": stopped after 10 redirects"));
      EXPECT_EQ(server.Requests().size(), 11u);
    }
  }
}

// Each detail ends with the HTTP client's message for its error code, after the quoted URL that
// failed.
TEST_F(ProbeTest, NoResponseIsAProbeFailure) {
  struct Case {
    std::string name;
    HTTPReply reply;
    std::string detail;
  } cases[] = {
      {"no answer", {"", true}, "Get \"http://portal-check.example/hotspot-detect.html\": Timeout was reached"},
      {"closed without an answer", {"", false},
       "Get \"http://portal-check.example/hotspot-detect.html\": Server returned nothing (no headers, no data)"},
      {"redirect to another scheme", Redirect(302, "ftp://portal-check.example/x"),
       "Get \"ftp://portal-check.example/x\": Unsupported protocol"},
  };
  for (const Case& c : cases) {
    HTTPServer server([&](const HTTPRequest&) { return c.reply; });
    std::optional<Status> got = Probe(server, std::chrono::milliseconds(300));
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, ProbeFailedStatus(kNow, c.detail)) << c.name;
  }
}

TEST_F(ProbeTest, RefusedConnectionIsAProbeFailure) {
  uint16_t port;
  {
    // The server lives only in this block, and its port is read before the block ends; the probe
    // connects to that port afterwards.
    HTTPServer gone([](const HTTPRequest&) { return Respond(204, ""); });
    port = gone.port();
  }
  ProbeOptions options;
  options.lookup = [](std::string_view) -> Result<std::vector<platform::IPAddr>> {
    return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("203.0.113.80")};
  };
  options.connectTo = {fmt::format("::127.0.0.1:{}", port)};
  std::optional<Status> got = probeCaptivePortal(config_, [] { return kNow; }, options);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Detail, "Get \"http://portal-check.example/hotspot-detect.html\": Couldn't connect to server");
}

// A probe URL that fails the URL check is never fetched: the probe reports
// nothing and the monitor calls the network healthy.
TEST_F(ProbeTest, RejectedURLIsNotFetched) {
  struct Case {
    std::string url;
    std::string address;  // what the host resolves to; "" for no such host
  } cases[] = {
      {"http://portal-check.example/hotspot-detect.html", "10.1.2.3"},
      {"http://portal-check.example/hotspot-detect.html", "127.0.0.1"},
      {"http://portal-check.example/hotspot-detect.html", ""},
      {"http://192.168.1.1/hotspot-detect.html", "203.0.113.80"},
      {"ftp://portal-check.example/hotspot-detect.html", "203.0.113.80"},
      {"http://localhost/hotspot-detect.html", "203.0.113.80"},
  };
  for (const Case& c : cases) {
    HTTPServer server([](const HTTPRequest&) { return Respond(200, "portal"); });
    // config_ is changed per case; every case sets the URL it needs.
    config_.network_monitor.captive_probe_url = c.url;
    ProbeOptions options;
    options.lookup = [&](std::string_view host) -> Result<std::vector<platform::IPAddr>> {
      if (c.address.empty()) return Failf("lookup {}: no such host", host);
      return std::vector<platform::IPAddr>{*platform::IPAddr::Parse(c.address)};
    };
    options.connectTo = {fmt::format("::127.0.0.1:{}", server.port())};
    EXPECT_EQ(probeCaptivePortal(config_, [] { return kNow; }, options), std::nullopt) << c.url << c.address;
    // The server must see no request, even though every connection would reach it.
    EXPECT_TRUE(server.Requests().empty()) << c.url << c.address;
  }
}

}  // namespace
}  // namespace vntl::network
