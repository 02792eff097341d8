// The controller on the simulated Mac: the menu, the refresh cycle, the
// pause, the portal escape, network alerts and the uninstall command.
#include "tray/controller.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "brand/brand_fixture.h"
#include "brand/load.h"
#include "common/file.h"
#include "common/strings.h"
#include "platformset/darwin.h"
#include "platformset/simulated_darwin.h"
#include "tray/support.h"
#include "tray/uninstall_command.h"
#include "version/version.h"

namespace vntl::tray {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

template <typename F>
void WaitFor(F done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done());
}

// A toolkit that is never run: the test drives onReady itself and counts
// quit requests.
class FakeToolkit : public toolkit::Toolkit {
 public:
  Result<void> Run(std::function<void()>, std::function<void()>) override { return {}; }
  void Quit() override { ++quits; }
  std::string_view Name() const override { return "fake"; }
  std::atomic<int> quits{0};
};

// A monitor that answers with the verdicts the test queues, then healthy.
class FakeMonitor : public network::Monitor {
 public:
  network::Status Check(const brand::Config&) override {
    common::MutexLock lock(mu);
    if (next.empty()) return network::HealthyStatus(Time::Unix(1));
    network::Status s = next.front();
    next.pop_front();
    return s;
  }
  common::Mutex mu;
  std::deque<network::Status> next;
};

// Records what the uninstall command asked for and answers as set up.
class FakeDialogs : public platformset::Dialogs {
 public:
  void Alert(std::string_view title, std::string_view message) override {
    alerts.push_back(std::string(title) + ": " + std::string(message));
  }
  bool ConfirmUninstall(std::string_view name) override {
    confirmed.push_back(std::string(name));
    return confirm;
  }
  std::optional<std::string> LocateUninstallHelper() override { return helper; }
  platform::RunResult RunUninstallHelper(const std::string& h) override {
    ran.push_back(h);
    return result;
  }
  bool confirm = true;
  std::optional<std::string> helper = "/usr/local/bin/vntl-uninstall-helper";
  platform::RunResult result;
  std::vector<std::string> alerts, confirmed, ran;
};

class FakeOpener : public platformset::Opener {
 public:
  Result<void> OpenFileURL(const std::string& url) override {
    common::MutexLock lock(mu);
    urls.push_back(url);
    return {};
  }
  Result<void> OpenWiFiSettings() override {
    common::MutexLock lock(mu);
    urls.push_back("wifi");
    return {};
  }
  std::vector<std::string> Urls() {
    common::MutexLock lock(mu);
    return urls;
  }
  common::Mutex mu;
  std::vector<std::string> urls;
};

const std::string kUpstreams = "F=tls://1.1.1.1:853%cloudflare-dns.com tls://8.8.8.8:853%dns.google \n";
const std::vector<std::string> kLocalFirst = {"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"};

const char kTemplates[] =
    "vntl_config:\n"
    "  listen: 127.0.0.1:53\n"
    "  template_active: active.tmpl\n"
    "  template_disabled: disabled.tmpl\n"
    "  template_captive: captive.tmpl\n";

// A home with the brand, a stand-in DNS server that stays up, and a Mac
// with one active Wi-Fi service whose DHCP gives 192.168.1.1.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    home.dir().WriteFile("Library/Application Support/Vantrel/bin/fake-dns", "#!/bin/sh\nexec sleep 1000\n", 0755);
    for (const char* mode : {"active", "disabled", "captive"}) {
      home.dir().WriteFile(std::string("Library/Application Support/Vantrel/") + mode + ".tmpl",
                           std::string("mode=") + mode +
                               " cache={{.Features.local_cache}} log={{.Features.log_queries}}"
                               " F={{range .ForwardUpstreams}}{{.}} {{end}}\n");
    }
    mac.InstallPrivilegedHelper("usr/local/bin/vntl-privileged-helper");
    mac.AddService("Wi-Fi", "en0");
    mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
    mac.SetWiFi("en0", true, "Cafe");
  }

  ~ControllerTest() override {
    if (c) c->onExit();
  }

  // Loads brand.yaml with `extra` laid over the defaults of these tests.
  void Start(const std::string& extra = "", const std::string& menuFlags = "show_enable_toggle: true, "
                                                                          "show_subscription_options: true",
             const std::string& cache = "{enabled: true, capture_queries: false}") {
    std::string yaml = home.PathsYAML();
    yaml.replace(yaml.find("/bin/dns\n"), 9, "/bin/fake-dns\n");
    yaml += kTemplates;
    yaml += "local_dns: {enabled: true}\n"
            "subscription: {features: {local_cache: true, log_queries: false}}\n"
            "expired_behavior: {remote_hosts: [1.1.1.1, 8.8.8.8]}\n"
            "presentation: {tray_tooltip: Vantrel}\n"
            "dns_cache: " + cache + "\n"
            "tray: {enabled: true, platforms: [darwin], menu: {" + menuFlags + "}}\n" + extra;
    std::string path = home.dir().WriteFile("Library/Application Support/Vantrel/brand.yaml", yaml);
    auto loaded = brand::LoadMac(path);
    ASSERT_TRUE(loaded) << loaded.error().message();
    cfg = *loaded;
    platform = platformset::Darwin(platformset::SimulatedDarwinTools(mac), {});
    platform.monitor = monitor;
    platform.dialogs = dialogs;
    platform.opener = opener;
    if (tweak) tweak(cfg);
    brand::PathSet paths = cfg.PathsForPlatform();
    paths.vntl_configfile_path = paths.Expand(paths.vntl_configfile_path);
    paths.state_file = paths.Expand(paths.state_file);
    Options options;
    options.now = [this] { return Time::Unix(clock.load()); };
    options.checkForUpdates = false;
    options.serverProblem = serverProblem;
    c = std::make_unique<Controller>(cfg, paths, platform, tk, options);
    c->onReady();
  }

  std::string Conf() const {
    return common::ReadFile(home.support() + "/VNTLConfigfile").value_or("<none>");
  }
  std::string Title(std::string_view path) {
    toolkit::Item* item = tk.menu().FindByPath(path, true);
    return item ? item->View().title : "<missing>";
  }
  bool Hidden(std::string_view path) {
    toolkit::Item* item = tk.menu().FindByPath(path, true);
    return item == nullptr || item->View().hidden;
  }
  // Clicks like a person: once the entry's task waits, and returns when the
  // task is done with the click.
  void Click(std::string_view path) {
    toolkit::Item* item = tk.menu().FindByPath(path, true);
    ASSERT_NE(item, nullptr) << path;
    WaitFor([&] { return item->clicks().Waiting(); });
    ASSERT_TRUE(item->clicks().Deliver());
    WaitFor([&] { return item->clicks().Waiting(); });
  }
  size_t Flushes() const { return mac.CallsTo("dscacheutil").size(); }

  brand::BrandHome home;
  testing::SimulatedMac mac;
  FakeToolkit tk;
  std::shared_ptr<FakeMonitor> monitor = std::make_shared<FakeMonitor>();
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::atomic<int64_t> clock{1'800'000'000};
  brand::Config cfg;
  platformset::PlatformSet platform;
  std::function<std::optional<std::string>()> serverProblem;
  // Changes the loaded configuration before the controller is made.
  std::function<void(brand::Config&)> tweak;
  std::unique_ptr<Controller> c;
};

TEST(FormatDurationTest, Table) {
  const struct {
    Duration d;
    const char* want;
  } cases[] = {
      {seconds(-5), "under 1m"}, {seconds(0), "under 1m"},  {seconds(59), "under 1m"},
      {seconds(90), "1m"},       {minutes(15), "15m"},      {minutes(60), "1h 0m"},
      {seconds(86399), "23h 59m"}, {std::chrono::hours(100), "100h 0m"},
      {seconds(2 * 3600 + 30 * 60 + 40), "2h 30m"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
}

TEST(StatusTextTest, Table) {
  const Time now = Time::Unix(1000);
  state::UserState paused;
  paused.TempDisable.Start(seconds(150), now);
  state::UserState over;
  over.TempDisable.Start(seconds(10), Time::Unix(0));
  const struct {
    const char* mode;
    bool turbo;
    const state::UserState* user;
    const char* want;
  } cases[] = {
      {"disabled", false, &paused, "Paused — re-enables in 2m (DHCP DNS)"},
      {"disabled", false, &over, "Disabled — DNS paused by user"},
      {"active", true, &over, "Active — local DNS cache in use"},
      {"active", false, &over, "Active — forwarding to upstream DNS"},
      {"captive", false, &over, "Idle"},
  };
  for (const auto& c : cases) EXPECT_EQ(statusText(c.mode, c.turbo, now, *c.user), c.want) << c.mode;
}

TEST_F(ControllerTest, FirstRefreshRendersActiveStartsTheServerAndPutsLocalFirst) {
  Start();
  EXPECT_EQ(Conf(), "mode=active cache=true log=false " + kUpstreams);
  EXPECT_TRUE(c->Runner().Running());
  EXPECT_FALSE(c->DNSStartErr().has_value());
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_EQ(Flushes(), 0u);
  toolkit::MenuView view = tk.menu().View();
  // onReady sets the plain title and tooltip after the first refresh.
  EXPECT_EQ(view.title, "VNTL");
  EXPECT_EQ(view.tooltip, "Vantrel");
  EXPECT_EQ(Title("Status:"), "Status: starting");
  EXPECT_TRUE(Hidden("Re-Enable VNTL"));
  EXPECT_TRUE(Hidden("Network help"));
  EXPECT_EQ(Title("Subscription features/Local DNS cache"), "Local DNS cache");

  // A steady refresh changes nothing and restarts nothing.
  const pid_t pid = c->Runner().Pid();
  mac.ClearCalls();
  c->refreshAll();
  EXPECT_EQ(c->Runner().Pid(), pid);
  EXPECT_EQ(mac.CallsTo("sudo").size(), 0u);
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
  EXPECT_EQ(tk.menu().View().tooltip, "Vantrel — Active — local DNS cache in use");
  EXPECT_EQ(tk.menu().View().title, "⚡VNTL");
}

TEST_F(ControllerTest, AServerThatCannotListenIsNamedInTheStatus) {
  const std::string why =
      "vantrel-dns: cannot bind port 53: missing the net_bind_service capability (run scripts/run or reinstall "
      "the package)";
  serverProblem = [why] { return std::optional<std::string>(why); };
  Start();
  c->refreshAll();
  EXPECT_EQ(Title("Status:"), "Status: " + why);
  EXPECT_EQ(tk.menu().View().tooltip, "Vantrel — " + why);
  // Paused, the server is not meant to serve: the pause is what shows.
  Click("Disable VNTL/15 minutes");
  EXPECT_EQ(Title("Status:"), "Status: Paused — re-enables in 15m (DHCP DNS)");
}

TEST_F(ControllerTest, PauseAndReEnable) {
  Start();
  Click("Disable VNTL/15 minutes");
  EXPECT_EQ(Conf(), "mode=disabled cache=false log=false " + kUpstreams);
  EXPECT_EQ(Flushes(), 1u);
  EXPECT_TRUE(c->Runner().Running());  // restarted on the disabled file
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
  EXPECT_EQ(Title("Status:"), "Status: Paused — re-enables in 15m (DHCP DNS)");
  EXPECT_EQ(Title("Re-Enable VNTL"), "Re-Enable VNTL (15m left)");
  EXPECT_FALSE(Hidden("Re-Enable VNTL"));
  EXPECT_TRUE(Hidden("Disable VNTL"));
  EXPECT_EQ(tk.menu().View().title, "VNTL");
  // Saved at once, so a restart keeps the pause.
  EXPECT_EQ(state::LoadUser(home.support() + "/state.json").TempDisable.Until, Time::Unix(clock + 900));

  // A later refresh while paused flushes nothing again.
  clock += 60;
  c->refreshAll();
  EXPECT_EQ(Flushes(), 1u);
  EXPECT_EQ(Title("Re-Enable VNTL"), "Re-Enable VNTL (14m left)");

  Click("Re-Enable VNTL");
  EXPECT_EQ(Conf(), "mode=active cache=true log=false " + kUpstreams);
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_TRUE(Hidden("Re-Enable VNTL"));
  EXPECT_FALSE(Hidden("Disable VNTL"));
  EXPECT_TRUE(state::LoadUser(home.support() + "/state.json").TempDisable.Until.IsZero());
}

TEST_F(ControllerTest, APauseThatRunsOutIsClearedAndSaved) {
  Start();
  Click("Disable VNTL/1 hour");
  clock += 3600;
  c->refreshAll();
  EXPECT_EQ(c->RuntimeState().Mode, "active");
  EXPECT_TRUE(c->User().TempDisable.Until.IsZero());
  EXPECT_TRUE(state::LoadUser(home.support() + "/state.json").TempDisable.Until.IsZero());
  EXPECT_EQ(Conf(), "mode=active cache=true log=false " + kUpstreams);
}

// A pause stored until year 9999 would keep the agent off for good and
// show "2562047h 47m" left: it is cut to the longest pause the menu offers,
// in the file too.
TEST_F(ControllerTest, AStoredPauseIsCutToTheLongestTheMenuOffers) {
  home.dir().WriteFile("Library/Application Support/Vantrel/state.json",
                       "{\"enabled\": true, \"temp_disable\": {\"until\": \"9999-12-31T23:59:59Z\"}}\n", 0600);
  Start();
  EXPECT_EQ(c->User().TempDisable.Until, Time::Unix(clock + 86400));
  EXPECT_EQ(state::LoadUser(home.support() + "/state.json").TempDisable.Until, Time::Unix(clock + 86400));
  c->refreshAll();
  EXPECT_EQ(Title("Status:"), "Status: Paused — re-enables in 24h 0m (DHCP DNS)");
  EXPECT_EQ(Title("Re-Enable VNTL"), "Re-Enable VNTL (24h 0m left)");

  // Even with a clock set back after the start, no more than that shows.
  clock -= 7 * 86400;
  c->refreshAll();
  EXPECT_EQ(Title("Status:"), "Status: Paused — re-enables in 24h 0m (DHCP DNS)");
  EXPECT_EQ(Title("Re-Enable VNTL"), "Re-Enable VNTL (24h 0m left)");
}

// The store may answer before the menu is built: the About entry still
// tells of the update.
TEST_F(ControllerTest, AnUpdateThatArrivesBeforeTheMenuRetitlesAbout) {
  Start();
  EXPECT_EQ(Title("About"), "About");
  c->noteUpdate({.latest = "9.0.0", .available = true, .downloadURL = ""});
  EXPECT_EQ(Title("About"), "About — update available");

  // Another start, where the answer comes before the menu is built.
  c->onExit();
  c.reset();
  FakeToolkit fresh;
  brand::PathSet paths = cfg.PathsForPlatform();
  paths.vntl_configfile_path = paths.Expand(paths.vntl_configfile_path);
  paths.state_file = paths.Expand(paths.state_file);
  Options options;
  options.now = [this] { return Time::Unix(clock.load()); };
  options.checkForUpdates = false;
  Controller early(cfg, paths, platform, fresh, options);
  early.noteUpdate({.latest = "9.0.0", .available = true, .downloadURL = ""});
  early.onReady();
  toolkit::Item* about = fresh.menu().FindByPath("About", true);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->View().title, "About — update available");
  early.onExit();
}

// On Linux no panel shows an entry's tooltip: clicking About shows the text
// with the version and any update.
TEST_F(ControllerTest, AboutShowsItsTextOnLinux) {
  tweak = [](brand::Config& cfg) {
    cfg.os = common::OS::kLinux;
    cfg.presentation.about_text = "Vantrel DNS accelerator";
  };
  Start();
  Click("About");
  ASSERT_EQ(dialogs->alerts.size(), 1u);
  EXPECT_EQ(dialogs->alerts[0], "About Vantrel: Vantrel DNS accelerator\n\nVersion " + version::Agent());
  c->noteUpdate({.latest = "9.0.0", .available = true, .downloadURL = "https://example.com/get"});
  Click("About — update available");
  ASSERT_EQ(dialogs->alerts.size(), 2u);
  EXPECT_EQ(dialogs->alerts[1], "About Vantrel: Vantrel DNS accelerator\n\nVersion " + version::Agent() +
                                    "\nUpdate available: v9.0.0 (current v" + version::Agent() +
                                    ") — https://example.com/get");
}

TEST_F(ControllerTest, FeatureAndToggleClicks) {
  Start();
  const pid_t pid = c->Runner().Pid();
  Click("Subscription features/Local DNS cache");
  EXPECT_EQ(c->User().FeatureOverrides, (std::map<std::string, bool>{{"local_cache", false}}));
  EXPECT_FALSE(tk.menu().FindByPath("Subscription features/Local DNS cache")->View().checked);
  EXPECT_EQ(Conf(), "mode=active cache=false log=false " + kUpstreams);
  // Same mode: the server keeps running on the rewritten file.
  EXPECT_EQ(c->Runner().Pid(), pid);
  // The local cache is off: primaries first, no local server.
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), (std::vector<std::string>{"1.1.1.1", "8.8.8.8", "192.168.1.1"}));
  EXPECT_EQ(tk.menu().View().title, "VNTL");

  Click("Subscription features/Query logging");
  EXPECT_EQ(Conf(), "mode=active cache=false log=true " + kUpstreams);

  Click("Enable DNS");
  EXPECT_FALSE(c->User().Enabled);
  EXPECT_FALSE(tk.menu().FindByPath("Enable DNS")->View().checked);
  EXPECT_EQ(Title("Status:"), "Status: Disabled — DNS paused by user");
  EXPECT_EQ(Flushes(), 1u);
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
  EXPECT_FALSE(state::LoadUser(home.support() + "/state.json").Enabled);
}

TEST_F(ControllerTest, WithoutTheCacheThePrimariesComeFirst) {
  Start("", "show_enable_toggle: true", "{enabled: false}");
  EXPECT_EQ(c->Cache(), nullptr);
  EXPECT_TRUE(c->Runner().Running());
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), (std::vector<std::string>{"1.1.1.1", "8.8.8.8", "192.168.1.1"}));
  c->refreshAll();
  EXPECT_EQ(tk.menu().View().title, "VNTL");
  EXPECT_EQ(Title("Status:"), "Status: Active — forwarding to upstream DNS");
}

TEST_F(ControllerTest, MenuFollowsTheBrandSwitches) {
  Start("", "show_enable_toggle: false, show_subscription_options: false");
  EXPECT_EQ(tk.menu().FindByPath("Enable DNS", true), nullptr);
  EXPECT_EQ(tk.menu().FindByPath("Subscription features", true), nullptr);
  EXPECT_EQ(tk.menu().FindByPath("Use DHCP DNS to reach portal", true), nullptr);
  EXPECT_NE(tk.menu().FindByPath("Choose Wi‑Fi network…"), nullptr);
  EXPECT_NE(tk.menu().FindByPath("Quit agent"), nullptr);
}

TEST_F(ControllerTest, PortalEscapeByHandStopsTheServerAndComesBack) {
  Start("network_monitor: {enabled: false, captive_portal_escape: true, use_dhcp_nameservers: true}\n");
  ASSERT_TRUE(Hidden("Use DHCP DNS to reach portal"));
  c->activatePortalEscape();
  EXPECT_FALSE(c->Runner().Running());
  EXPECT_EQ(Conf(), "mode=captive cache=false log=true F=192.168.1.1:53 \n");
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
  EXPECT_FALSE(Hidden("Restore DNS settings"));
  EXPECT_TRUE(c->Network().EscapeActive);
  // During the escape the feature items show the escape's values.
  EXPECT_FALSE(tk.menu().FindByPath("Subscription features/Local DNS cache")->View().checked);
  EXPECT_TRUE(tk.menu().FindByPath("Subscription features/Query logging")->View().checked);
  ASSERT_EQ(opener->Urls().size(), 1u);
  EXPECT_TRUE(opener->Urls()[0].starts_with("file://")) << opener->Urls()[0];

  // A second start only reports the error on the status.
  c->activatePortalEscape();
  EXPECT_EQ(c->Network().EscapeError, "portal escape already active");

  c->restorePortalEscape();
  EXPECT_TRUE(c->Runner().Running());
  EXPECT_EQ(Conf(), "mode=active cache=true log=false " + kUpstreams);
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_TRUE(Hidden("Restore DNS settings"));
}

TEST_F(ControllerTest, HeartbeatAlertsFlashesAndRecovers) {
  Start("network_monitor: {enabled: false, captive_portal_escape: true, use_dhcp_nameservers: true,"
        " flash_interval_ms: 20}\n");
  {
    common::MutexLock lock(monitor->mu);
    monitor->next.push_back(network::WiFiDisconnectedStatus(Time::Unix(2), "off"));
  }
  c->runNetworkCheck();
  network::Status s = c->Network();
  ASSERT_TRUE(s.Alerting());
  EXPECT_TRUE(c->NetworkFlash());
  EXPECT_EQ(Title("⚠ " + s.Title + " — open help"), "⚠ " + s.Title + " — open help");
  EXPECT_FALSE(Hidden("⚠ " + s.Title + " — open help"));
  EXPECT_TRUE(Hidden("Use DHCP DNS to reach portal"));  // not a portal
  EXPECT_EQ(tk.menu().View().tooltip, "Vantrel — " + s.Title + " — click VNTL icon for help");
  // The flasher alternates the title between "!" and empty.
  WaitFor([&] { return tk.menu().View().title == "!"; });
  WaitFor([&] { return tk.menu().View().title.empty(); });
  EXPECT_TRUE(common::Exists(home.support() + "/help/network.html"));

  mac.ClearCalls();
  c->runNetworkCheck();  // healthy
  EXPECT_FALSE(c->NetworkFlash());
  EXPECT_FALSE(c->Network().Alerting());
  EXPECT_TRUE(Hidden("Network help"));
  EXPECT_EQ(tk.menu().View().title, "⚡VNTL");
  EXPECT_EQ(tk.menu().View().tooltip, "Vantrel — Active — local DNS cache in use");
}

TEST_F(ControllerTest, CaptivePortalHeartbeatStartsTheEscape) {
  Start("network_monitor: {enabled: false, captive_portal_escape: true, use_dhcp_nameservers: true}\n");
  {
    common::MutexLock lock(monitor->mu);
    monitor->next.push_back(network::CaptivePortalStatus(Time::Unix(2)));
  }
  c->runNetworkCheck();
  EXPECT_TRUE(c->Network().EscapeActive);
  EXPECT_FALSE(c->Runner().Running());
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
  EXPECT_FALSE(Hidden("Restore DNS settings"));
  EXPECT_TRUE(Hidden("Use DHCP DNS to reach portal"));

  c->runNetworkCheck();  // healthy: the escape ends and the server is back
  EXPECT_FALSE(c->Network().EscapeActive);
  EXPECT_TRUE(c->Runner().Running());
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
}

// A state file with thousands of overrides of names nobody knows: the
// agent starts with one item (and one click task) per known feature, the
// unknown names stay in the file, clicks and quit work.
class UnknownOverridesTest : public ControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnknownOverridesTest, CostNothing) {
  const int n = GetParam();
  std::string json = "{\"enabled\": true, \"feature_overrides\": {\"log_queries\": true";
  for (int i = 0; i < n; ++i) json += ", \"unknown_" + std::to_string(i) + "\": true";
  json += "}}\n";
  home.dir().WriteFile("Library/Application Support/Vantrel/state.json", json);
  Start();
  toolkit::Item* features = tk.menu().FindByPath("Subscription features", true);
  ASSERT_NE(features, nullptr);
  EXPECT_EQ(features->View().children.size(), 2u);
  EXPECT_EQ(tk.menu().FindByPath("Subscription features/unknown_0", true), nullptr);
  Click("Subscription features/Query logging");
  EXPECT_EQ(Conf(), "mode=active cache=true log=false " + kUpstreams);
  state::UserState saved = state::LoadUser(home.support() + "/state.json");
  EXPECT_EQ(saved.FeatureOverrides.size(), static_cast<size_t>(n) + 1);
  EXPECT_FALSE(saved.FeatureOverrides["log_queries"]);
  Click("Quit agent");
  EXPECT_EQ(tk.quits, 1);
}

INSTANTIATE_TEST_SUITE_P(Overrides, UnknownOverridesTest, ::testing::Values(5000, 500000));

TEST_F(ControllerTest, QuitStopsTheServerAndLeavesTheServices) {
  Start();
  Click("Quit agent");
  EXPECT_EQ(tk.quits, 1);
  c->onExit();
  EXPECT_FALSE(c->Runner().Running());
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  // Nothing starts the server again after exit.
  c->refreshAll();
  EXPECT_FALSE(c->Runner().Running());
}

TEST_F(ControllerTest, UninstallCommand) {
  Start("product: {display_name: ''}\n");
  const std::string longOutput(600, 'x');
  const struct {
    const char* name;
    bool confirm;
    bool found;
    platform::RunResult result;
    std::vector<std::string> alerts;
    int quits;
  } cases[] = {
      {"cancelled", false, true, {}, {}, 0},
      {"no helper", true, false, {}, {"Uninstall failed: uninstall helper not found"}, 0},
      {"helper fails", true, true, {" no way \n", "", Fail("exit status 1"), 1},
       {"Uninstall failed: no way"}, 0},
      {"silent failure", true, true, {"", "", Fail("exit status 3"), 3}, {"Uninstall failed: exit status 3"}, 0},
      {"long output", true, true, {longOutput, "", Fail("exit status 1"), 1},
       {"Uninstall failed: " + std::string(500, 'x') + "…"}, 0},
      {"removed", true, true, {}, {}, 1},
  };
  for (const auto& k : cases) {
    dialogs->alerts.clear();
    dialogs->confirmed.clear();
    dialogs->confirm = k.confirm;
    dialogs->helper = k.found ? std::optional<std::string>("/usr/local/bin/vntl-uninstall-helper") : std::nullopt;
    dialogs->result = k.result;
    tk.quits = 0;
    c->runUninstall();
    EXPECT_EQ(dialogs->confirmed, std::vector<std::string>{"Vantrel"}) << k.name;
    EXPECT_EQ(dialogs->alerts, k.alerts) << k.name;
    EXPECT_EQ(tk.quits, k.quits) << k.name;
  }
}

TEST_F(ControllerTest, TemplateErrorKeepsThePreviousFile) {
  Start();
  home.dir().WriteFile("Library/Application Support/Vantrel/disabled.tmpl", "{{if .Listen}}");
  Click("Disable VNTL/4 hours");
  ASSERT_TRUE(c->DravikfileErr().has_value());
  EXPECT_EQ(Conf(), "mode=active cache=true log=false " + kUpstreams);
  EXPECT_TRUE(c->Runner().Running());
}

TEST(SupportTest, InstanceLockIsExclusiveAndReusable) {
  testing::TempDir tmp;
  const std::string root = tmp.Path("support");
  auto first = acquireInstanceLock(root);
  ASSERT_TRUE(first) << first.error().message();
  auto second = acquireInstanceLock(root);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "already running");
  first->Release();
  EXPECT_TRUE(acquireInstanceLock(root));
  EXPECT_TRUE(common::Exists(root + "/agent.lock"));
  EXPECT_TRUE(acquireInstanceLock(""));
}

TEST(SupportTest, BootstrapSeedsTheConfigurationOnce) {
  brand::BrandHome home;
  home.dir().WriteFile("Library/Application Support/Vantrel/config/VNTLConfigfile.desktop", "seed\n");
  auto cfg = brand::LoadMac(home.WriteBrand(""));
  ASSERT_TRUE(cfg) << cfg.error().message();
  brand::PathSet paths = cfg->PathsForPlatform();
  paths.vntl_configfile_path = home.home() + "/conf/VNTLConfigfile";
  ASSERT_TRUE(bootstrapSupport(*cfg, paths, {}));
  EXPECT_EQ(common::ReadFile(paths.vntl_configfile_path).value_or(""), "seed\n");
  EXPECT_TRUE(common::Exists(home.support() + "/logs"));
  EXPECT_TRUE(common::Exists(home.support() + "/help"));
  common::WriteFile(paths.vntl_configfile_path, "mine\n", 0644);
  ASSERT_TRUE(bootstrapSupport(*cfg, paths, {}));
  EXPECT_EQ(common::ReadFile(paths.vntl_configfile_path).value_or(""), "mine\n");
}

}  // namespace
}  // namespace vntl::tray
