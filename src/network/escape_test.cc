#include "network/escape.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/mutex.h"
#include "common/strings.h"
#include "testing/temp_dir.h"

namespace vntl::network {
namespace {

using testing::TempDir;

// A network configuration in memory that records every call. Changes
// apply to its own server table, so a later read sees them.
class FakeDHCP final : public DHCP {
 public:
  std::vector<std::string> DHCPServers(std::string_view iface) override {
    Record("DHCPServers", std::string(iface));
    return dhcp[std::string(iface)];
  }
  Result<void> RestoreDHCPDNS(std::string_view service) override {
    Change();
    Record("RestoreDHCPDNS", std::string(service));
    if (fail_changes) return Fail("exit status 1");
    servers[std::string(service)] = {};
    return {};
  }
  Result<void> SetSystemDNSServers(std::string_view service, const std::vector<std::string>& list) override {
    Change();
    Record("SetSystemDNSServers", std::string(service) + " " + common::Join(list, " "));
    if (fail_changes) return Fail("exit status 1");
    servers[std::string(service)] = list;
    return {};
  }
  std::vector<std::string> SystemDNSServers(std::string_view service) override {
    Record("SystemDNSServers", std::string(service));
    return servers[std::string(service)];
  }
  std::string WiFiInterface() override { return "en0"; }
  std::string WiFiServiceName() override { return "Wi-Fi"; }

  std::vector<std::string> Calls() const EXCLUDES(mu) {
    common::MutexLock lock(mu);
    return calls;
  }
  void ClearCalls() EXCLUDES(mu) {
    common::MutexLock lock(mu);
    calls.clear();
  }

  // Only the calls that change something.
  std::vector<std::string> Changes() const EXCLUDES(mu) {
    common::MutexLock lock(mu);
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c.starts_with("Set") || c.starts_with("Restore")) out.push_back(c);
    }
    return out;
  }

  std::map<std::string, std::vector<std::string>> dhcp = {{"en0", {"192.168.1.1"}}};
  std::map<std::string, std::vector<std::string>> servers;
  bool fail_changes = false;
  mutable common::Mutex mu;
  std::vector<std::string> calls GUARDED_BY(mu);
  std::atomic<int> changing{0};
  std::atomic<bool> overlapped{false};

 private:
  void Record(std::string_view op, const std::string& args) EXCLUDES(mu) {
    common::MutexLock lock(mu);
    calls.push_back(std::string(op) + " " + args);
  }
  // Notes whether two changes ever run at once.
  void Change() {
    if (changing.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    changing.fetch_sub(1);
  }
};

brand::Config EscapeConfig(bool escape = true, bool dhcp = true) {
  brand::Config c;
  c.network_monitor.captive_portal_escape = escape;
  c.network_monitor.use_dhcp_nameservers = dhcp;
  return c;
}

Status Verdict(std::string_view kind) {
  Status s;
  s.Kind = kind;
  return s;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class EscapeTest : public ::testing::Test {
 protected:
  std::unique_ptr<Escape> New() { return Escape::NewEscape(dir_.Path("state.json"), dhcp_); }
  std::string StateFile() const { return dir_.Path("portal-escape.json"); }
  std::string FileText() const { return common::ReadFile(StateFile()).value_or("<missing>"); }

  TempDir dir_;
  std::shared_ptr<FakeDHCP> dhcp_ = std::make_shared<FakeDHCP>();
};

TEST_F(EscapeTest, CaptiveThenHealthyOnADHCPService) {
  auto e = New();
  EXPECT_EQ(e->path(), StateFile());
  EscapeOutcome on = e->HandleCheck(EscapeConfig(), Verdict("captive_portal"));
  EXPECT_TRUE(on.changed);
  EXPECT_FALSE(on.error);
  EXPECT_EQ(on.state, (EscapeState{true, {}, {"192.168.1.1"}, "Wi-Fi", true}));
  EXPECT_EQ(dhcp_->Changes(), std::vector<std::string>{"SetSystemDNSServers Wi-Fi 192.168.1.1"});
  EXPECT_EQ(FileText(),
            "{\n"
            "  \"active\": true,\n"
            "  \"used_dhcp_servers\": [\n"
            "    \"192.168.1.1\"\n"
            "  ],\n"
            "  \"wifi_service\": \"Wi-Fi\",\n"
            "  \"previous_was_dhcp\": true\n"
            "}\n");
  EXPECT_EQ(Mode(StateFile()), 0600u);
  EXPECT_EQ(e->Forwarders(), std::vector<std::string>{"192.168.1.1"});

  EscapeOutcome off = e->HandleCheck(EscapeConfig(), Verdict(""));
  EXPECT_TRUE(off.changed);
  EXPECT_FALSE(off.error);
  EXPECT_EQ(off.state, EscapeState{});
  EXPECT_EQ(dhcp_->Changes().back(), "RestoreDHCPDNS Wi-Fi");
  EXPECT_EQ(FileText(), "{\n  \"active\": false,\n  \"previous_was_dhcp\": false\n}\n");
  EXPECT_TRUE(e->Forwarders().empty());
}

TEST_F(EscapeTest, RestoresThePreviousIPv4Servers) {
  struct Case {
    std::vector<std::string> previous;
    std::string restore;
  } cases[] = {
      {{"127.0.0.1", "1.1.1.1"}, "SetSystemDNSServers Wi-Fi 127.0.0.1 1.1.1.1"},
      {{"fe80::1", "192.168.1.1", "2606:4700::1111", "9.9.9.9"}, "SetSystemDNSServers Wi-Fi 192.168.1.1 9.9.9.9"},
      {{"fe80::1", "2606:4700::1111"}, "RestoreDHCPDNS Wi-Fi"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto dhcp = std::make_shared<FakeDHCP>();
    dhcp->servers["Wi-Fi"] = c.previous;
    auto e = Escape::NewEscape(dir.Path("state.json"), dhcp);
    EscapeOutcome on = e->HandleCheck(EscapeConfig(), Verdict("captive_portal"));
    EXPECT_EQ(on.state.PreviousSystemDNS, c.previous);
    EXPECT_FALSE(on.state.PreviousWasDHCP);
    EXPECT_TRUE(e->HandleCheck(EscapeConfig(), Verdict("")).changed);
    EXPECT_EQ(dhcp->Changes(), (std::vector<std::string>{"SetSystemDNSServers Wi-Fi 192.168.1.1", c.restore}));
  }
}

TEST_F(EscapeTest, OnlyACaptiveVerdictStartsAndOnlyAHealthyOneEnds) {
  auto e = New();
  ASSERT_TRUE(e->HandleCheck(EscapeConfig(), Verdict("captive_portal")).changed);
  dhcp_->ClearCalls();
  for (std::string_view kind : {"captive_portal", "no_route", "wifi_disconnected", "location_locked_wifi",
                                "wifi_selection_required"}) {
    EscapeOutcome out = e->HandleCheck(EscapeConfig(), Verdict(kind));
    EXPECT_FALSE(out.changed) << kind;
    EXPECT_FALSE(out.error) << kind;
    EXPECT_TRUE(out.state.Active) << kind;
  }
  EXPECT_TRUE(dhcp_->Calls().empty()) << common::Join(dhcp_->Calls(), "; ");
}

TEST_F(EscapeTest, SettingsGateTheStartButNotTheEnd) {
  for (auto [escape, dhcp] : {std::pair{false, true}, {true, false}, {false, false}}) {
    auto e = New();
    EscapeOutcome out = e->HandleCheck(EscapeConfig(escape, dhcp), Verdict("captive_portal"));
    EXPECT_FALSE(out.changed);
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(dhcp_->Calls().empty());
  }
  // An escape loaded from an earlier run ends on the first healthy verdict
  // even with the feature switched off since.
  ASSERT_TRUE(New()->HandleCheck(EscapeConfig(), Verdict("captive_portal")).changed);
  auto e = New();
  EXPECT_TRUE(e->State().Active);
  EscapeOutcome off = e->HandleCheck(EscapeConfig(false, false), Verdict(""));
  EXPECT_TRUE(off.changed);
  EXPECT_FALSE(e->State().Active);
  EXPECT_EQ(dhcp_->Changes().back(), "RestoreDHCPDNS Wi-Fi");
}

TEST_F(EscapeTest, FailuresLeaveTheStateAsItWas) {
  auto e = New();
  dhcp_->dhcp.clear();
  EscapeOutcome none = e->HandleCheck(EscapeConfig(), Verdict("captive_portal"));
  EXPECT_FALSE(none.changed);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->message(), "no DHCP nameservers available");
  EXPECT_TRUE(none.error->Is(ErrNoDHCPNameservers));
  EXPECT_TRUE(dhcp_->Changes().empty());

  dhcp_->dhcp["en0"] = {"192.168.1.1"};
  dhcp_->fail_changes = true;
  EscapeOutcome refused = e->HandleCheck(EscapeConfig(), Verdict("captive_portal"));
  EXPECT_FALSE(refused.changed);
  EXPECT_EQ(refused.error->message(), "exit status 1");
  EXPECT_FALSE(e->State().Active);
  EXPECT_EQ(FileText(), "<missing>");

  dhcp_->fail_changes = false;
  ASSERT_TRUE(e->HandleCheck(EscapeConfig(), Verdict("captive_portal")).changed);
  dhcp_->fail_changes = true;
  EscapeOutcome stuck = e->HandleCheck(EscapeConfig(), Verdict(""));
  EXPECT_FALSE(stuck.changed);
  EXPECT_EQ(stuck.error->message(), "exit status 1");
  EXPECT_TRUE(stuck.state.Active);
  EXPECT_TRUE(e->State().Active);
}

// The system was changed, so the escape is in force even when its record
// could not be written.
TEST_F(EscapeTest, UnwritableStateFileStillCountsAsChanged) {
  dir_.MakeDir("portal-escape.json");  // a folder where the file should go
  auto e = New();
  EscapeOutcome on = e->HandleCheck(EscapeConfig(), Verdict("captive_portal"));
  EXPECT_TRUE(on.changed);
  ASSERT_TRUE(on.error);
  EXPECT_TRUE(on.error->message().starts_with("rename ")) << on.error->message();
  EXPECT_TRUE(e->State().Active);
}

TEST_F(EscapeTest, ManualStartAndEnd) {
  auto e = New();
  EscapeOutcome off_setting = e->ActivateManual(EscapeConfig(true, false));
  EXPECT_EQ(off_setting.error->message(), "captive portal escape is disabled in brand config");
  EXPECT_FALSE(off_setting.changed);

  EscapeOutcome not_active = e->RestoreManual();
  EXPECT_EQ(not_active.error->message(), "portal escape is not active");

  EscapeOutcome on = e->ActivateManual(EscapeConfig());
  EXPECT_FALSE(on.error);
  EXPECT_TRUE(on.state.Active);
  EscapeOutcome again = e->ActivateManual(EscapeConfig());
  EXPECT_EQ(again.error->message(), "portal escape already active");
  EXPECT_TRUE(again.state.Active);

  EscapeOutcome off = e->RestoreManual();
  EXPECT_FALSE(off.error);
  EXPECT_FALSE(off.state.Active);
  EXPECT_EQ(dhcp_->Changes(),
            (std::vector<std::string>{"SetSystemDNSServers Wi-Fi 192.168.1.1", "RestoreDHCPDNS Wi-Fi"}));

  dhcp_->dhcp.clear();
  EXPECT_EQ(e->ActivateManual(EscapeConfig()).error->message(), "no DHCP nameservers available");
}

TEST_F(EscapeTest, LoadingTheStateFile) {
  struct Case {
    std::string name, text;
    bool kept;
    EscapeState state;
  } cases[] = {
      {"active",
       R"({"active":true,"previous_system_dns":["127.0.0.1",""],"used_dhcp_servers":["10.0.0.1"],)"
       R"("wifi_service":"Wi-Fi","previous_was_dhcp":false,"other":1})",
       true,
       {true, {"127.0.0.1", ""}, {"10.0.0.1"}, "Wi-Fi", false}},
      {"inactive with stray lists", R"({"active":false,"used_dhcp_servers":["x"],"wifi_service":"\n"})", true,
       {false, {}, {"x"}, "\n", false}},
      {"missing keys", "{}", true, {}},
      {"nulls", R"({"active":null,"used_dhcp_servers":null})", true, {}},
      {"active without service", R"({"active":true,"used_dhcp_servers":["10.0.0.1"],"wifi_service":""})", false, {}},
      {"service with a line feed", R"({"active":true,"used_dhcp_servers":["10.0.0.1"],"wifi_service":"Wi\nFi"})",
       false, {}},
      {"no IPv4 resolver", R"({"active":true,"used_dhcp_servers":["fe80::1","x"],"wifi_service":"Wi-Fi"})", false,
       {}},
      {"IPv6 previous server",
       R"({"active":true,"previous_system_dns":["::1"],"used_dhcp_servers":["10.0.0.1"],"wifi_service":"Wi-Fi"})",
       false, {}},
      {"not JSON", "{\"active\": tru", false, {}},
      {"trailing text", "{\"active\": false} x", false, {}},
      {"a list", "[]", false, {}},
      {"wrong type", R"({"active":"yes"})", false, {}},
      {"number in a list", R"({"used_dhcp_servers":[1]})", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.WriteFile("portal-escape.json", c.text, 0600);
    auto e = New();
    EXPECT_EQ(e->State(), c.state);
    EXPECT_EQ(common::Exists(path), c.kept);
  }
  ::unlink(StateFile().c_str());
  EXPECT_EQ(New()->State(), EscapeState{});
  EXPECT_FALSE(common::Exists(StateFile()));
  EXPECT_TRUE(dhcp_->Calls().empty());
}

// A loaded escape keeps only the IPv4 entries of its previous servers when
// it ends, whatever the file held.
TEST_F(EscapeTest, LoadedEscapeEnds) {
  dir_.WriteFile("portal-escape.json",
                 R"({"active":true,"previous_system_dns":["1.1.1.1",""],"used_dhcp_servers":["10.0.0.1"],)"
                 R"("wifi_service":"Office Wi-Fi"})");
  auto e = New();
  EXPECT_EQ(e->Forwarders(), std::vector<std::string>{"10.0.0.1"});
  EXPECT_TRUE(e->RestoreManual().changed);
  EXPECT_EQ(dhcp_->Changes(), std::vector<std::string>{"SetSystemDNSServers Office Wi-Fi 1.1.1.1"});
}

TEST(EscapeStateTest, EncodesEveryField) {
  EscapeState st{true, {"127.0.0.1", "1.1.1.1"}, {"192.168.1.1", "10.0.0.1"}, "Wi-Fi \"home\"", false};
  EXPECT_EQ(encodeEscapeState(st),
            "{\n"
            "  \"active\": true,\n"
            "  \"previous_system_dns\": [\n"
            "    \"127.0.0.1\",\n"
            "    \"1.1.1.1\"\n"
            "  ],\n"
            "  \"used_dhcp_servers\": [\n"
            "    \"192.168.1.1\",\n"
            "    \"10.0.0.1\"\n"
            "  ],\n"
            "  \"wifi_service\": \"Wi-Fi \\\"home\\\"\",\n"
            "  \"previous_was_dhcp\": false\n"
            "}\n");
  EXPECT_EQ(decodeEscapeState(encodeEscapeState(st)), st);
  // Bytes that are not UTF-8 cannot stop the write.
  EXPECT_EQ(encodeEscapeState({false, {}, {}, "W\xff", false}),
            "{\n  \"active\": false,\n  \"wifi_service\": \"W\xef\xbf\xbd\",\n  \"previous_was_dhcp\": false\n}\n");
}

TEST(ApplyEscapeToStatusTest, FoldsStateAndError) {
  Status base = CaptivePortalStatus(Time::Unix(1700000000));
  const std::vector<std::string> hints = {
      "VNTL temporarily switched DNS to your network's DHCP resolvers so the login page can load.",
      "Complete the captive portal sign-in; DNS will restore automatically when connectivity returns."};
  const std::string renew = "Renew DHCP lease (turn Wi\u2011Fi off and on) so router DNS can be discovered.";

  EXPECT_EQ(ApplyEscapeToStatus(base, {}, std::nullopt), base);

  Status active = ApplyEscapeToStatus(base, {true, {}, {"192.168.1.1"}, "", false}, std::nullopt);
  EXPECT_TRUE(active.EscapeActive);
  EXPECT_EQ(active.DHCPServers, std::vector<std::string>{"192.168.1.1"});
  std::vector<std::string> want = base.Suggestions;
  want.insert(want.end(), hints.begin(), hints.end());
  EXPECT_EQ(active.Suggestions, want);
  EXPECT_EQ(active.EscapeError, "");

  Status no_servers = ApplyEscapeToStatus(base, {true, {}, {}, "", false}, std::nullopt);
  EXPECT_TRUE(no_servers.EscapeActive);
  EXPECT_EQ(no_servers.Suggestions, base.Suggestions);

  Status wrapped = ApplyEscapeToStatus(base, {}, Error::Wrap("escape", ErrNoDHCPNameservers));
  EXPECT_EQ(wrapped.EscapeError, "escape: no DHCP nameservers available");
  EXPECT_EQ(wrapped.Suggestions.back(), renew);
  EXPECT_FALSE(wrapped.EscapeActive);

  // Same text, different error: no advice about the lease.
  Status lookalike = ApplyEscapeToStatus(base, {}, Error("no DHCP nameservers available"));
  EXPECT_EQ(lookalike.EscapeError, "no DHCP nameservers available");
  EXPECT_EQ(lookalike.Suggestions, base.Suggestions);
}

// Starts and ends from the heartbeat and the menu never overlap, and
// readers see whole states only.
TEST_F(EscapeTest, ConcurrentCallersAreSerialised) {
  auto e = New();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        switch ((t + i) % 4) {
          case 0: e->HandleCheck(EscapeConfig(), Verdict("captive_portal")); break;
          case 1: e->HandleCheck(EscapeConfig(), Verdict("")); break;
          case 2: e->ActivateManual(EscapeConfig()); break;
          default: e->RestoreManual();
        }
        EscapeState st = e->State();
        EXPECT_EQ(st.Active, !st.UsedDHCPServers.empty());
        std::vector<std::string> fwd = e->Forwarders();
        EXPECT_TRUE(fwd.empty() || fwd == std::vector<std::string>{"192.168.1.1"});
      }
    });
  }
  threads.clear();
  EXPECT_FALSE(dhcp_->overlapped);
  // What is on disk is what is in memory.
  EXPECT_EQ(decodeEscapeState(FileText()), e->State());
}

}  // namespace
}  // namespace vntl::network
