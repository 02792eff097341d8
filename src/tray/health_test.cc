// The watch's judgement and the status table, as plain values.
#include "tray/health.h"

#include <gtest/gtest.h>

#include "testing/dns/dns_server.h"
#include "tray/health_probe.h"
#include "tray/status_line.h"

namespace vntl::tray {
namespace {

using std::chrono::seconds;

// One probe fed to the watch and what must follow from it: `at` is added to the start time, `want`
// is what Probed returns, and `health` is the watch's state right after that probe.
struct Beat {
  int at;         // seconds after the first start
  bool answered;  // the probe's outcome
  bool running;   // the supervisor still has a process
  WatchAction want;
  ServerHealth health;
};

// Each scenario gets a fresh watch that is Started at Unix(1000), so it begins unverified with the
// 5 s grace counted from `at` 0; every beat checks both the returned action and the resulting
// health.
void Play(const char* name, const std::vector<Beat>& beats) {
  ServerWatch w;
  const Time start = Time::Unix(1000);
  w.Started(start);
  for (const Beat& b : beats) {
    const Time t = start.Add(seconds(b.at));
    const WatchAction got = w.Probed(b.answered, b.running, t);
    EXPECT_EQ(got, b.want) << name << " at " << b.at;
    EXPECT_EQ(w.health(), b.health) << name << " at " << b.at;
  }
}

// Short aliases so that each beat fits on one row of a table.
constexpr bool kYes = true, kNo = false;
constexpr auto kNone = WatchAction::kNone, kRestart = WatchAction::kRestart, kHandBack = WatchAction::kHandBack,
               kTakeBack = WatchAction::kTakeBack;
constexpr auto kUnverified = ServerHealth::kUnverified, kAnswering = ServerHealth::kAnswering,
               kRestarting = ServerHealth::kRestarting, kSilent = ServerHealth::kSilent;

TEST(ServerWatchTest, SilenceRestartsThenHandsBackThenTakesBack) {
  // Trace: the answer at 0 sets misses to 0; the miss at 1 makes 1, below kMissesBeforeRestart;
  // the miss at 2 makes 2 and restarts, with startedAt now 2; at 3 only 1 s has passed, still
  // inside the grace.
  Play("a hang that a restart cures",
       {{0, kYes, kYes, kNone, kAnswering},
        {1, kNo, kYes, kNone, kAnswering},  // one miss is not silence yet
        {2, kNo, kYes, kRestart, kRestarting},
        {3, kNo, kYes, kNone, kRestarting},  // the new server gets its grace
        {4, kYes, kYes, kNone, kAnswering}});
  // The restart at 2 sets startedAt to 2. At 7, 5 s have passed, which is no longer under the
  // grace, so the system is handed back. At 8 only 6 s of the 30 s retry have passed. At 37, 35 s
  // have passed, so it restarts again, and restart leaves kSilent as it is. The answer at 39 then
  // takes the system back.
  Play("a server that stays silent",
       {{0, kYes, kYes, kNone, kAnswering},
        {1, kNo, kYes, kNone, kAnswering},
        {2, kNo, kYes, kRestart, kRestarting},
        {6, kNo, kYes, kNone, kRestarting},
        {7, kNo, kYes, kHandBack, kSilent},
        {8, kNo, kYes, kNone, kSilent},
        {37, kNo, kYes, kRestart, kSilent},  // tried again, the system stays with the network
        {38, kNo, kYes, kNone, kSilent},
        {39, kYes, kYes, kTakeBack, kAnswering}});
  // An answer resets misses to 0, so two misses split by an answer never reach the count of 2.
  Play("a miss between answers is forgiven",
       {{0, kYes, kYes, kNone, kAnswering},
        {1, kNo, kYes, kNone, kAnswering},
        {2, kYes, kYes, kNone, kAnswering},
        {3, kNo, kYes, kNone, kAnswering}});
  // With running false, the first miss restarts the server at once, without waiting for a second
  // miss.
  Play("a server that is gone is restarted at once",
       {{0, kYes, kYes, kNone, kAnswering}, {1, kNo, kNo, kRestart, kRestarting}, {2, kYes, kYes, kNone, kAnswering}});
  // Started at 0, the probes at 0 and 4 fall inside the 5 s grace. At 5 the grace is over, so the
  // server is restarted and startedAt becomes 5. At 10 the new grace is spent too, so the system
  // is handed back.
  Play("a server that never answers after its start",
       {{0, kNo, kYes, kNone, kUnverified},
        {4, kNo, kYes, kNone, kUnverified},
        {5, kNo, kYes, kRestart, kRestarting},
        {10, kNo, kYes, kHandBack, kSilent}});
}

// Started only turns kAnswering into kUnverified, so an outside start resets an answering server
// but keeps a silent one silent.
TEST(ServerWatchTest, AStartByTheRefreshKeepsWhatTheWatchHasSpent) {
  ServerWatch w;
  const Time t0 = Time::Unix(1000);
  w.Started(t0);
  ASSERT_EQ(w.Probed(true, true, t0), WatchAction::kNone);
  // The refresh cycle restarts the server for a mode change: it gets its
  // grace and is unverified until it answers.
  w.Started(t0.Add(seconds(10)));
  EXPECT_EQ(w.health(), ServerHealth::kUnverified);
  // This miss comes 1 s after the start at 10, so it is still inside the grace and does nothing.
  EXPECT_EQ(w.Probed(false, true, t0.Add(seconds(11))), WatchAction::kNone);

  // Given up on, a server started by someone else does not take the
  // system back before it has answered.
  ServerWatch silent;
  silent.Started(t0);
  // Without an answer since t0, the probe at 6 is past the grace and restarts the server. The
  // probe at 12, 6 s after that restart, hands the system back.
  ASSERT_EQ(silent.Probed(false, true, t0.Add(seconds(6))), WatchAction::kRestart);
  ASSERT_EQ(silent.Probed(false, true, t0.Add(seconds(12))), WatchAction::kHandBack);
  // The state stays kSilent through this start, so the system stays with the network until the
  // answer at 14 returns kTakeBack.
  silent.Started(t0.Add(seconds(13)));
  EXPECT_TRUE(silent.handedBack());
  EXPECT_EQ(silent.Probed(true, true, t0.Add(seconds(14))), WatchAction::kTakeBack);

  // Reset clears a silent state too, which is why handedBack turns false without any kTakeBack
  // being returned.
  silent.Reset();
  EXPECT_EQ(silent.health(), ServerHealth::kUnverified);
  EXPECT_FALSE(silent.handedBack());
}

// Each row depends on the row before it: only the first unreachable probe while the network
// answers hands back, and a network outage while handed back changes nothing. Reachability alone,
// even with the network silent, takes the system back.
TEST(UpstreamWatchTest, HandsBackOnlyWhileTheNetworkAnswers) {
  const struct {
    bool reachable;
    bool networkAnswers;
    WatchAction want;
    bool handedBack;
  } beats[] = {
      {true, false, kNone, false},
      {false, false, kNone, false},  // the network is down: not ours to decide
      {false, true, kHandBack, true},
      {false, true, kNone, true},
      {false, false, kNone, true},
      {true, false, kTakeBack, false},
  };
  UpstreamWatch w;
  for (size_t i = 0; i < std::size(beats); ++i) {
    EXPECT_EQ(w.Probed(beats[i].reachable, beats[i].networkAnswers), beats[i].want) << i;
    EXPECT_EQ(w.handedBack(), beats[i].handedBack) << i;
  }
}

// The table pins down the format: anything under a minute, negatives included, reads "under 1m".
// Leftover seconds are dropped, so 90 s gives "1m" and 2 h 30 m 40 s gives "2h 30m". From an hour
// up, minutes always appear, as in "1h 0m".
TEST(FormatDurationTest, Table) {
  const struct {
    Duration d;
    const char* want;
  } cases[] = {
      {seconds(-5), "under 1m"}, {seconds(0), "under 1m"},  {seconds(59), "under 1m"},
      {seconds(90), "1m"},       {std::chrono::minutes(15), "15m"}, {std::chrono::minutes(60), "1h 0m"},
      {seconds(86399), "23h 59m"}, {std::chrono::hours(100), "100h 0m"},
      {seconds(2 * 3600 + 30 * 60 + 40), "2h 30m"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
}

// Every status the agent can show, with the facts that lead to it.
TEST(DescribeStatusTest, Table) {
  const Time now = Time::Unix(1000);
  // The pause runs 150 s from `now`, which the "paused" case shows as "re-enables in 2m".
  state::UserState paused;
  paused.TempDisable.Start(seconds(150), now);
  const state::UserState plain;
  // verified is the fully healthy baseline: active, with the cache on and the server answering.
  // Each case changes only what `with` applies to a copy of it.
  StatusFacts verified;
  verified.mode = state::Mode::kActive;
  verified.turbo = true;
  verified.server = ServerHealth::kAnswering;
  auto with = [&](auto change) {
    StatusFacts f = verified;
    change(f);
    return f;
  };
  // A serverProblem is shown word for word as the status text.
  const std::string bind =
      "vantrel-dns: cannot bind port 53: missing the net_bind_service capability (reinstall vantrel "
      "to give it back)";
  const struct {
    const char* name;
    StatusFacts facts;
    const state::UserState* user;
    StatusView want;
  } cases[] = {
      {"verified", verified, &plain, {"Active — local DNS cache in use", Icon::kActive, true}},
      {"cache off", with([](StatusFacts& f) { f.turbo = false; }), &plain,
       {"Active — forwarding to upstream DNS", Icon::kActive, false}},
      {"not yet answered", with([](StatusFacts& f) { f.server = ServerHealth::kUnverified; }), &plain,
       {"Starting — waiting for the local DNS server", Icon::kIdle, false}},
      {"restarting", with([](StatusFacts& f) { f.server = ServerHealth::kRestarting; }), &plain,
       {"Local DNS server not answering — restarting it", Icon::kWarning, false}},
      {"silent", with([](StatusFacts& f) { f.server = ServerHealth::kSilent; }), &plain,
       {"Local DNS server not answering — using the network's DNS", Icon::kWarning, false}},
      {"upstreams", with([](StatusFacts& f) { f.upstreamsUnreachable = true; }), &plain,
       {"Encrypted DNS unreachable — using the network's DNS", Icon::kWarning, false}},
      {"socket taken", with([](StatusFacts& f) { f.socketTaken = true; }), &plain,
       {"Another program holds the local DNS address — using the network's DNS", Icon::kWarning, false}},
      {"not permitted", with([](StatusFacts& f) {
         // Setting systemDNSNotPermitted replaces the raw error text with the group hint.
         f.systemDNSError = "exit status 1";
         f.systemDNSNotPermitted = true;
       }),
       &plain, {"System DNS not changed: this user may not change it — join the vantrel group", Icon::kWarning, false}},
      {"change failed", with([](StatusFacts& f) { f.systemDNSError = "DNS server 4.2.2.2 is not allowed"; }), &plain,
       {"System DNS not changed: DNS server 4.2.2.2 is not allowed", Icon::kWarning, false}},
      {"change failed while the server is silent",
       with([](StatusFacts& f) {
         // The failed change of the system's DNS is shown in place of the silent server's message.
         f.server = ServerHealth::kSilent;
         f.systemDNSError = "exit status 1";
       }),
       &plain, {"System DNS not changed: exit status 1", Icon::kWarning, false}},
      {"cannot bind", with([&](StatusFacts& f) { f.serverProblem = bind; }), &plain, {bind, Icon::kWarning, false}},
      {"escape", with([](StatusFacts& f) {
         f.escapeActive = true;
         f.turbo = false;
       }),
       &plain, {"Network sign-in — using the network's DNS", Icon::kWarning, false}},
      {"paused", with([](StatusFacts& f) {
         f.mode = state::Mode::kDisabled;
         f.paused = true;
       }),
       &paused,
       {"Paused — re-enables in 2m (DHCP DNS)", Icon::kDisabled, false}},
      {"switched off", with([](StatusFacts& f) { f.mode = state::Mode::kDisabled; }), &plain,
       {"Disabled — DNS paused by user", Icon::kDisabled, false}},
      {"paused but not handed back", with([](StatusFacts& f) {
         // A failed hand-back during a pause shows the error as a warning instead of the pause
         // countdown.
         f.mode = state::Mode::kDisabled;
         f.paused = true;
         f.systemDNSError = "exit status 1";
       }),
       &paused, {"System DNS not changed: exit status 1", Icon::kWarning, false}},
      {"another mode", with([](StatusFacts& f) { f.mode = state::Mode::kCaptive; }), &plain, {"Idle", Icon::kIdle, false}},
      {"before the first decision", with([](StatusFacts& f) { f.mode.reset(); }), &plain, {"Idle", Icon::kIdle, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeStatus(c.facts, now, *c.user), c.want) << c.name;
}

// The probe asks the sentinel over UDP: only the server's own answer for
// it counts, whoever else holds the port.
TEST(ServerAnswersTest, OnlyTheSentinelsOwnAnswerCounts) {
  // No reply at all, so ServerAnswers waits out its whole limit before it returns false.
  const auto silent = [](const testing::DNSRequest&) { return testing::DNSReply::None(); };
  // The rcode is not NoError, so AnswersSentinel rejects the reply before it looks at any records.
  const auto nameError = [](const testing::DNSRequest& req) {
    return testing::DNSReply::Of(testing::Answer(req.query, {}, dnsmsg::kRcodeNameError));
  };
  const struct {
    const char* name;
    testing::DNSHandler handler;
    bool want;
  } cases[] = {
      {"the server's own answer", testing::AnswerA({"127.0.0.1"}), true},
      {"another address", testing::AnswerA({"192.0.2.1"}), false},
      {"a name error", nameError, false},
      {"silence", silent, false},
  };
  // Each case starts its own server, so no reply can carry over from the previous case.
  for (const auto& c : cases) {
    testing::UDPTestServer server(c.handler);
    EXPECT_EQ(ServerAnswers(server.addr(), std::chrono::milliseconds(300)), c.want) << c.name;
  }
  // Nothing listening: refused at once.
  std::string closed;
  {
    // The server only reserves an address, and that address has nothing behind it once the block
    // ends.
    testing::UDPTestServer gone(silent);
    closed = gone.addr();
  }
  EXPECT_FALSE(ServerAnswers(closed, std::chrono::milliseconds(300)));
}

// Any reply counts here, even a name error, because only the success of Exchange is checked. The
// silent resolver is asked first and uses up its 300 ms before the answering one is reached.
TEST(AnyResolverAnswersTest, OneAnsweringResolverIsEnough) {
  testing::UDPTestServer silent([](const testing::DNSRequest&) { return testing::DNSReply::None(); });
  testing::UDPTestServer answering([](const testing::DNSRequest& req) {
    return testing::DNSReply::Of(testing::Answer(req.query, {}, dnsmsg::kRcodeNameError));
  });
  const auto limit = std::chrono::milliseconds(300);
  EXPECT_TRUE(AnyResolverAnswers({silent.addr(), answering.addr()}, "captive.apple.com", limit));
  EXPECT_FALSE(AnyResolverAnswers({silent.addr()}, "captive.apple.com", limit));
  // With an empty list, no question is sent and the result is false.
  EXPECT_FALSE(AnyResolverAnswers({}, "captive.apple.com", limit));
}

}  // namespace
}  // namespace vntl::tray
