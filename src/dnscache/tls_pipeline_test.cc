#include "dnscache/tls_pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <optional>
#include <thread>

#include "common/mutex.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

using std::chrono::milliseconds;
using testing::DNSReply;
using testing::DNSRequest;
using testing::TLSTestServer;

class TLSPipelineTest : public ::testing::Test {
 protected:
  std::unique_ptr<TLSPipeline> Pipeline(const TLSTestServer& server, Duration idle = kTLSIdleTimeout) {
    auto ctx = platform::TlsClientContext::New({caFile_});
    EXPECT_TRUE(ctx.has_value());
    return std::make_unique<TLSPipeline>(*ctx, server.addr(), "dns.test", idle);
  }

  // Runs n exchanges for distinct names at once and returns, per name, the
  // first answer's address or the error.
  static std::vector<std::string> Parallel(TLSPipeline& u, int n, Duration timeout) {
    std::vector<std::string> got(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        dnsmsg::Message q = dnsmsg::NewQuery("n" + std::to_string(i) + ".example", dnsmsg::kTypeA);
        auto resp = u.Exchange(q, std::chrono::steady_clock::now() + timeout);
        if (!resp) {
          got[i] = resp.error().message();
        } else if (resp->id != q.id || resp->question[0].name != q.question[0].name || resp->answer.empty()) {
          got[i] = "wrong answer";
        } else {
          got[i] = "ok";
        }
      });
    }
    for (std::thread& t : threads) t.join();
    return got;
  }

  testing::TempDir dir_;
  testing::TestCA ca_;
  std::string caFile_ = ca_.WriteCertFile(dir_.path());
};

DNSReply AnswerName(const DNSRequest& r) {
  return DNSReply::Of(testing::Answer(r.query, {r.query.question[0].name + " 60 IN A 192.0.2.1"}));
}

TEST_F(TLSPipelineTest, PipelinesOnOneConnectionAndMatchesAnswersOutOfOrder) {
  // The server reads eight queries before answering any, then answers the
  // last first: only a client that sends without waiting gets answers.
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}, .reorder = 8}, AnswerName);
  auto u = Pipeline(server);
  EXPECT_EQ(Parallel(*u, 8, milliseconds(3000)), std::vector<std::string>(8, "ok"));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.queries(), 8);
}

TEST_F(TLSPipelineTest, KeepsTheConnectionBetweenExchanges) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, AnswerName);
  auto u = Pipeline(server);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Parallel(*u, 3, milliseconds(2000)), std::vector<std::string>(3, "ok"));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(u->dials(), 1);
}

TEST_F(TLSPipelineTest, AQueryArrivingAsTheConnectionWakesIsNotMissed) {
  // The first query reaches a new pipeline while its thread is starting,
  // between taking the queue and going to sleep: it must not wait for its
  // deadline.
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, AnswerName);
  for (int round = 0; round < 300; ++round) {
    auto u = Pipeline(server);
    ASSERT_EQ(Parallel(*u, 1, milliseconds(3000)), std::vector<std::string>{"ok"}) << "round " << round;
  }
}

TEST_F(TLSPipelineTest, ReconnectsWithResumptionWhenTheServerCloses) {
  // The server hangs up after every second answer; queries caught in flight
  // go out again on the next connection, which resumes the TLS session.
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}, .queries_per_connection = 2}, AnswerName);
  auto u = Pipeline(server);
  EXPECT_EQ(Parallel(*u, 12, milliseconds(4000)), std::vector<std::string>(12, "ok"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Parallel(*u, 1, milliseconds(2000)), std::vector<std::string>{"ok"});
  EXPECT_GE(server.connections(), 7);
  EXPECT_GE(u->resumed(), 1);
  EXPECT_EQ(u->resumed(), server.resumed());
}

TEST_F(TLSPipelineTest, IdleConnectionCloses) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, AnswerName);
  auto u = Pipeline(server, milliseconds(100));
  EXPECT_EQ(Parallel(*u, 1, milliseconds(2000)), std::vector<std::string>{"ok"});
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(Parallel(*u, 1, milliseconds(2000)), std::vector<std::string>{"ok"});
  EXPECT_EQ(u->dials(), 2);
  EXPECT_EQ(u->resumed(), 1);
}

TEST_F(TLSPipelineTest, Failures) {
  const std::string stall = "stall.example.";
  struct Case {
    std::string what;
    testing::DNSHandler handler;
    std::string err;  // ADDR is the server's address
    int connections;
  } cases[] = {
      {"closes without answering", [](const DNSRequest&) { DNSReply r; r.close = true; return r; },
       "read tcp ADDR: EOF", 2},
      {"wrong id",
       [](const DNSRequest& r) {
         dnsmsg::Message m = testing::Answer(r.query, {});
         m.id ^= 0x5555;
         return DNSReply::Of(m);
       },
       "read tcp ADDR: id mismatch", 2},
      {"never answers", [](const DNSRequest&) { return DNSReply::None(); }, "read tcp ADDR: i/o timeout", 1},
      {"answer too short", [](const DNSRequest&) { return DNSReply::Raw("x"); }, "read tcp ADDR: id mismatch", 2},
  };
  for (const Case& c : cases) {
    TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, c.handler);
    auto u = Pipeline(server);
    auto resp = u->Exchange(dnsmsg::NewQuery("a.example", dnsmsg::kTypeA),
                            std::chrono::steady_clock::now() + milliseconds(500));
    ASSERT_FALSE(resp.has_value()) << c.what;
    std::string want = c.err;
    want.replace(want.find("ADDR"), 4, server.addr());
    EXPECT_EQ(resp.error().message(), want) << c.what;
    EXPECT_EQ(server.connections(), c.connections) << c.what;
  }
}

TEST_F(TLSPipelineTest, OneStalledQueryDoesNotHoldUpTheOthers) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, [](const DNSRequest& r) {
    if (r.query.question[0].name == "stalled.example.") return DNSReply::None();
    return AnswerName(r);
  });
  auto u = Pipeline(server);
  // The stalled query goes out first, so the answers to the others arrive
  // after it was sent.
  std::string stalled;
  std::thread first([&] {
    auto resp = u->Exchange(dnsmsg::NewQuery("stalled.example", dnsmsg::kTypeA),
                            std::chrono::steady_clock::now() + milliseconds(600));
    stalled = resp ? "ok" : resp.error().message();
  });
  for (int i = 0; i < 500 && server.queries() == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(Parallel(*u, 5, milliseconds(600)), std::vector<std::string>(5, "ok"));
  first.join();
  EXPECT_EQ(stalled, "read tcp " + server.addr() + ": i/o timeout");
  // The connection answered after the stalled query was sent, so it stays.
  auto resp = u->Exchange(dnsmsg::NewQuery("z.example", dnsmsg::kTypeA), std::chrono::steady_clock::now() + milliseconds(600));
  EXPECT_TRUE(resp.has_value());
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(TLSPipelineTest, AQueryDueSoonerThanThoseInFlightFailsAtItsOwnDeadline) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, [](const DNSRequest&) { return DNSReply::None(); });
  // Declared before the pipeline, whose end fails the query still waiting.
  common::Mutex mu;
  std::condition_variable_any cv;
  std::optional<std::string> late, soon;
  auto record = [&](std::optional<std::string>& into) {
    return [&](Result<std::string> answer) {
      common::MutexLock lock(mu);
      into = answer ? "answered" : answer.error().message();
      cv.notify_all();
    };
  };
  auto u = Pipeline(server);
  const auto start = std::chrono::steady_clock::now();
  u->Submit(dnsmsg::NewQuery("late.example", dnsmsg::kTypeA), start + std::chrono::seconds(30), record(late));
  for (int i = 0; i < 500 && server.queries() == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  u->Submit(dnsmsg::NewQuery("soon.example", dnsmsg::kTypeA), start + milliseconds(300), record(soon));
  common::MutexLock lock(mu);
  cv.wait_for(mu, std::chrono::seconds(10), [&] { return soon.has_value(); });
  EXPECT_EQ(soon, "read tcp " + server.addr() + ": i/o timeout");
  EXPECT_FALSE(late.has_value());
}

TEST_F(TLSPipelineTest, LateAnswerToAGivenUpQueryIsDropped) {
  // "slow" gets no answer in time; its answer comes later, in front of the
  // answer to "late.example", on the same connection.
  common::Mutex mu;
  std::optional<dnsmsg::Message> slow;
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, [&](const DNSRequest& r) {
    common::MutexLock lock(mu);
    const std::string& name = r.query.question[0].name;
    if (name == "slow.example.") {
      slow = r.query;
      return DNSReply::None();
    }
    DNSReply reply = AnswerName(r);
    if (name == "late.example." && slow) {
      reply.wires.insert(reply.wires.begin(), *dnsmsg::Pack(testing::Answer(*slow, {"slow.example. 60 IN A 192.0.2.9"})));
    }
    return reply;
  });
  auto u = Pipeline(server);
  auto ask = [&](const std::string& name, int ms) {
    return u->Exchange(dnsmsg::NewQuery(name, dnsmsg::kTypeA), std::chrono::steady_clock::now() + milliseconds(ms));
  };
  std::thread waiting([&] { EXPECT_EQ(ask("slow.example", 300).error().message(), "read tcp " + server.addr() + ": i/o timeout"); });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(ask("early.example", 1000).has_value());
  waiting.join();
  auto resp = ask("late.example", 1000);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->question[0].name, "late.example.");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(TLSPipelineTest, ForeignAnswerWithTheRightIDIsHandedOverForChecking) {
  // An answer carrying the query's ID but another question reaches the
  // caller, whose checks refuse it (the resolver's response checks).
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}}, [](const DNSRequest& r) {
    dnsmsg::Message m = testing::Answer(r.query, {"evil.example. 60 IN A 192.0.2.66"});
    m.question[0].name = "evil.example.";
    return DNSReply::Of(m);
  });
  auto u = Pipeline(server);
  EXPECT_EQ(Parallel(*u, 2, milliseconds(1000)), std::vector<std::string>(2, "wrong answer"));
}

TEST_F(TLSPipelineTest, StalledHandshakeTimesOut) {
  TLSTestServer server(ca_, {.dns_names = {"dns.test"}, .stall_handshake = true}, AnswerName);
  auto u = Pipeline(server);
  // The limit leaves a busy machine time to finish the connect itself, so
  // it is the stalled handshake that runs it out.
  EXPECT_EQ(Parallel(*u, 2, milliseconds(1500)),
            std::vector<std::string>(2, "tls handshake " + server.addr() + ": i/o timeout"));
}

}  // namespace
}  // namespace vntl::dnscache
