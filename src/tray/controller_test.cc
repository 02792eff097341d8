// The controller on the simulated Mac: the menu, the refresh cycle, the
// pause, the portal escape, network alerts and the uninstall command.
#include "tray/controller.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "brand/test_fixture.h"
#include "brand/load.h"
#include "common/file.h"
#include "common/strings.h"
#include "dnscache/manager_peer.h"
#include "platformset/darwin.h"
#include "platformset/test_darwin.h"
#include "tray/support.h"
#include "tray/uninstall_command.h"
#include "version/version.h"

namespace vntl::tray {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Waits for done() to hold. The limit only ends a test that would hang: a
// click that saves half a million feature overrides takes tens of seconds
// under the thread sanitizer on a busy machine.
template <typename F>
void WaitFor(F done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
    platform.monitor = useMonitor ? useMonitor : monitor;
    if (adjust) adjust(platform);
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
    // The watch's probes answer as the test says; the test beats the watch.
    options.health = {[a = serverAnswers] { return a->load(); }, [a = upstreamsAnswer] { return a->load(); },
                      [a = networkAnswers] { return a->load(); }};
    options.watchPeriod = Duration::zero();
    options.mayChangeSystemDNS = [this] { return mayChange; };
    c = std::make_unique<Controller>(cfg, paths, platform, tk, options);
    c->onReady();
  }

  // Starts the controller and lets the watch hear the server once, as the
  // running agent does within a second.
  void StartVerified(const std::string& extra = "") {
    Start(extra);
    c->runHealthCheck();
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
  std::shared_ptr<network::Monitor> useMonitor;  // in place of `monitor` when set
  std::function<void(platformset::PlatformSet&)> adjust;  // changes the platform set before the start
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::atomic<int64_t> clock{1'800'000'000};
  brand::Config cfg;
  platformset::PlatformSet platform;
  std::function<std::optional<std::string>()> serverProblem;
  // Changes the loaded configuration before the controller is made.
  std::function<void(brand::Config&)> tweak;
  std::shared_ptr<std::atomic<bool>> serverAnswers = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> upstreamsAnswer = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> networkAnswers = std::make_shared<std::atomic<bool>>(true);
  bool mayChange = true;
  std::unique_ptr<Controller> c;
};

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
  // The status is drawn as soon as the menu exists, from what is verified:
  // nothing yet about the server just started.
  EXPECT_EQ(Title("Status:"), "Status: Starting — waiting for the local DNS server");
  EXPECT_EQ(view.tooltip, "Vantrel — Starting — waiting for the local DNS server");
  EXPECT_TRUE(Hidden("Re-Enable VNTL"));
  EXPECT_TRUE(Hidden("Network help"));
  EXPECT_EQ(Title("Subscription features/Local DNS cache"), "Local DNS cache");

  // The first answer of the server makes it active.
  c->runHealthCheck();
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
  EXPECT_EQ(c->StatusShown().icon, Icon::kActive);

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

// The menu is built after the first decision: its status line never
// shows a placeholder.
TEST_F(ControllerTest, TheStatusLineStartsFromTheFirstDecision) {
  struct Seen {
    common::Mutex mu;
    std::vector<std::string> lines;
  };
  auto seen = std::make_shared<Seen>();
  tk.menu().Subscribe([seen, menu = &tk.menu()](const toolkit::Change&) {
    toolkit::Item* status = menu->FindByPath("Status:", true);
    if (!status) return;
    const std::string line = status->View().title;
    common::MutexLock lock(seen->mu);
    if (seen->lines.empty() || seen->lines.back() != line) seen->lines.push_back(line);
  });
  Start();
  common::MutexLock lock(seen->mu);
  EXPECT_EQ(seen->lines, std::vector<std::string>{"Status: Starting — waiting for the local DNS server"});
}

TEST_F(ControllerTest, AServerThatCannotListenIsNamedInTheStatus) {
  const std::string why =
      "vantrel-dns: cannot bind port 53: missing the net_bind_service capability (reinstall vantrel "
      "to give it back)";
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
  EXPECT_EQ(c->RuntimeState().Mode, state::Mode::kActive);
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
  StartVerified("network_monitor: {enabled: false, captive_portal_escape: true, use_dhcp_nameservers: true,"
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

TEST_F(ControllerTest, ASilentServerIsRestartedThenHandedToTheNetworkThenTakenBack) {
  StartVerified();
  const pid_t first = c->Runner().Pid();
  *serverAnswers = false;
  c->runHealthCheck();  // one miss is not silence yet
  EXPECT_EQ(c->Runner().Pid(), first);
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
  clock += 1;
  c->runHealthCheck();
  EXPECT_NE(c->Runner().Pid(), first);  // restarted
  EXPECT_TRUE(c->Runner().Running());
  EXPECT_EQ(Title("Status:"), "Status: Local DNS server not answering — restarting it");
  EXPECT_EQ(c->StatusShown().icon, Icon::kWarning);
  EXPECT_EQ(tk.menu().View().title, "VNTL");
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);  // the restart gets its grace

  // Still silent once the restart had its grace: the machine resolves
  // through the network's own resolvers, as during a pause.
  clock += 5;
  c->runHealthCheck();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
  EXPECT_EQ(Title("Status:"), "Status: Local DNS server not answering — using the network's DNS");
  EXPECT_EQ(tk.menu().View().tooltip, "Vantrel — Local DNS server not answering — using the network's DNS");
  // Refreshes meanwhile keep it so.
  c->refreshAll();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});

  *serverAnswers = true;
  clock += 1;
  c->runHealthCheck();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
  EXPECT_EQ(tk.menu().View().title, "⚡VNTL");
}

TEST_F(ControllerTest, AServerThatDiedIsRestartedWithoutWaiting) {
  StartVerified();
  const pid_t first = c->Runner().Pid();
  c->Runner().Stop();  // as if it had crashed and been reaped
  *serverAnswers = false;
  c->runHealthCheck();
  EXPECT_TRUE(c->Runner().Running());
  EXPECT_NE(c->Runner().Pid(), first);
  EXPECT_EQ(Title("Status:"), "Status: Local DNS server not answering — restarting it");
  *serverAnswers = true;
  c->runHealthCheck();
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
}

TEST_F(ControllerTest, UnreachableUpstreamsHandTheSystemToTheNetworkUntilTheyAnswer) {
  StartVerified("network_monitor: {enabled: false, heartbeat_interval_sec: 5}\n");
  *upstreamsAnswer = false;
  clock += 5;
  c->runHealthCheck();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
  EXPECT_EQ(Title("Status:"), "Status: Encrypted DNS unreachable — using the network's DNS");
  EXPECT_EQ(c->StatusShown().icon, Icon::kWarning);
  // The local server keeps serving what its cache holds.
  EXPECT_TRUE(c->Runner().Running());

  // Now the system asks the network's resolvers: a failed probe there is
  // the network's own and shows as usual.
  {
    common::MutexLock lock(monitor->mu);
    monitor->next.push_back(network::ProbeFailedStatus(Time::Unix(2), "Get: timeout"));
  }
  c->runNetworkCheck();
  EXPECT_EQ(c->Network().Kind, network::kKindWiFiSelectionRequired);

  // Asked once per heartbeat interval; back when they answer.
  *upstreamsAnswer = true;
  c->runHealthCheck();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
  clock += 5;
  c->runHealthCheck();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
}

TEST_F(ControllerTest, WithoutTheNetworksResolversEitherNothingIsHandedBack) {
  StartVerified();
  *upstreamsAnswer = false;
  *networkAnswers = false;
  clock += 5;
  c->runHealthCheck();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
  // The network is down: the monitor's verdict stands.
  {
    common::MutexLock lock(monitor->mu);
    monitor->next.push_back(network::ProbeFailedStatus(Time::Unix(2), "Get: timeout"));
  }
  c->runNetworkCheck();
  EXPECT_EQ(c->Network().Kind, network::kKindWiFiSelectionRequired);
}

// The probe's lookups go through the local server: when it, or its
// upstreams, fail, the heartbeat blames no Wi-Fi.
TEST_F(ControllerTest, ALocalFailureIsNotBlamedOnTheWiFi) {
  const struct {
    const char* name;
    bool server;
    bool upstreams;
  } cases[] = {
      {"hung server", false, true},
      {"unreachable upstreams", true, false},
  };
  for (const auto& k : cases) {
    StartVerified();
    *serverAnswers = k.server;
    *upstreamsAnswer = k.upstreams;
    {
      common::MutexLock lock(monitor->mu);
      monitor->next.push_back(network::ProbeFailedStatus(Time::Unix(2), "Get: lookup captive.apple.com: timeout"));
    }
    c->runNetworkCheck();
    EXPECT_FALSE(c->Network().Alerting()) << k.name;
    EXPECT_TRUE(Hidden("Network help")) << k.name;
    *serverAnswers = true;
    *upstreamsAnswer = true;
    c->onExit();
    c.reset();
  }
}

TEST_F(ControllerTest, AFailedSystemDNSChangeIsShown) {
  StartVerified("network_monitor: {enabled: false}\n");
  Click("Disable VNTL/15 minutes");
  mac.SetSudoPasswordRequired(true);
  Click("Re-Enable VNTL");
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
  const std::string failed = Title("Status:");
  EXPECT_TRUE(failed.starts_with("Status: System DNS not changed: ")) << failed;
  EXPECT_EQ(c->StatusShown().icon, Icon::kWarning);
  EXPECT_EQ(tk.menu().View().title, "VNTL");

  // Refused to this user: the status says what to do about it.
  mayChange = false;
  c->refreshAll();
  EXPECT_EQ(Title("Status:"),
            "Status: System DNS not changed: this user may not change it — join the vantrel group");
  mayChange = true;
  mac.SetSudoPasswordRequired(false);
  c->refreshAll();
  c->runHealthCheck();  // the server restarted by the re-enable answers
  EXPECT_EQ(Title("Status:"), "Status: Active — local DNS cache in use");
  // A pause that cannot hand the system back says so instead of "Paused".
  mac.SetSudoPasswordRequired(true);
  Click("Disable VNTL/15 minutes");
  EXPECT_TRUE(Title("Status:").starts_with("Status: System DNS not changed: ")) << Title("Status:");
}

// The timer's refreshes decide; a healthy heartbeat leaves the system's
// DNS alone, and a recovery brings it in line once.
TEST_F(ControllerTest, AHealthyHeartbeatComparesTheSystemDNSOnlyOnARecovery) {
  StartVerified("network_monitor: {enabled: false}\n");
  auto comparisons = [&] {
    size_t n = 0;
    for (const auto& call : mac.CallsTo("networksetup")) n += call.size() > 1 && call[1] == "-getdnsservers";
    return n;
  };
  mac.ClearCalls();
  c->syncSystemLocalDNS();
  const size_t once = comparisons();
  ASSERT_GT(once, 0u);

  mac.ClearCalls();
  c->runNetworkCheck();
  EXPECT_EQ(comparisons(), 0u);
  {
    common::MutexLock lock(monitor->mu);
    monitor->next.push_back(network::WiFiDisconnectedStatus(Time::Unix(2), "off"));
  }
  c->runNetworkCheck();
  ASSERT_TRUE(c->Network().Alerting());
  mac.ClearCalls();
  c->runNetworkCheck();  // back
  EXPECT_EQ(comparisons(), once);
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  EXPECT_EQ(tk.menu().View().tooltip, "Vantrel — Active — local DNS cache in use");
}

// A recovery on the network the machine was on keeps the warm cache; only
// another network empties it.
TEST_F(ControllerTest, ARecoveryOnTheSameNetworkKeepsTheCache) {
  mac.SetDefaultRoute("192.168.1.1", "en0");
  StartVerified("network_monitor: {enabled: false}\n");
  ASSERT_NE(c->Cache(), nullptr);
  dnscache::ManagerPeer cache(*c->Cache());
  c->runNetworkCheck();  // healthy: this is the network
  auto keep = [&] {
    cache.Store().Put(dnscache::Entry{.Name = "kept.example.",
                                      .QType = 1,
                                      .Answers = {"kept.example.\t3600\tIN\tA\t192.0.2.50"},
                                      .OriginalTTL = 3600,
                                      .NetworkGen = cache.Store().NetworkGen()});
    cache.markDirty();
  };
  auto alertThenRecover = [&] {
    {
      common::MutexLock lock(monitor->mu);
      monitor->next.push_back(network::ProbeFailedStatus(Time::Unix(2), "Get: timeout"));
    }
    *networkAnswers = false;  // the network itself is down for this beat
    *upstreamsAnswer = false;
    c->runNetworkCheck();
    ASSERT_TRUE(c->Network().Alerting());
    *networkAnswers = true;
    *upstreamsAnswer = true;
    c->runNetworkCheck();
    ASSERT_FALSE(c->Network().Alerting());
  };
  keep();
  alertThenRecover();
  EXPECT_EQ(cache.Store().Len(), 1u);

  // A pause and a re-enable in a burst keep it too.
  for (int i = 0; i < 3; ++i) {
    Click("Disable VNTL/15 minutes");
    Click("Re-Enable VNTL");
  }
  c->runHealthCheck();  // the restarted server answers
  c->runNetworkCheck();
  EXPECT_EQ(cache.Store().Len(), 1u);

  // Back on another Wi-Fi network: a network change.
  mac.SetWiFi("en0", true, "Hotel");
  alertThenRecover();
  EXPECT_EQ(cache.Store().Len(), 0u);
}

// The system's DNS settings, with every reset to DHCP held until the test
// lets it through.
class HoldingDHCP : public network::DHCP {
 public:
  explicit HoldingDHCP(std::shared_ptr<network::DHCP> inner) : inner(std::move(inner)) {}
  std::vector<std::string> DHCPServers(std::string_view iface) override { return inner->DHCPServers(iface); }
  Result<void> RestoreDHCPDNS(std::string_view service) override {
    entered = true;
    entered.notify_all();
    release.wait(false);
    return inner->RestoreDHCPDNS(service);
  }
  Result<void> SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) override {
    return inner->SetSystemDNSServers(service, servers);
  }
  std::vector<std::string> SystemDNSServers(std::string_view service) override {
    return inner->SystemDNSServers(service);
  }
  std::string WiFiInterface() override { return inner->WiFiInterface(); }
  std::string WiFiServiceName() override { return inner->WiFiServiceName(); }
  std::shared_ptr<network::DHCP> inner;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
};

// A pause whose hand-back waits on a slow helper run must not land after
// the re-enable that came next.
TEST_F(ControllerTest, AStaleHandBackNeverLandsAfterANewerDecision) {
  std::shared_ptr<HoldingDHCP> held;
  adjust = [&](platformset::PlatformSet& p) {
    held = std::make_shared<HoldingDHCP>(p.dhcp);
    p.dhcp = held;
  };
  StartVerified("network_monitor: {enabled: false}\n");  // no heartbeat mending it later
  std::jthread pause([&] { Click("Disable VNTL/15 minutes"); });
  held->entered.wait(false);  // the pause's reset to DHCP is under way
  const std::string paused = Title("Status:");
  ASSERT_TRUE(paused.starts_with("Status: Paused")) << paused;
  std::jthread resume([&] { Click("Re-Enable VNTL"); });
  // The re-enable has decided and its change waits for the pause's.
  WaitFor([&] { return c->SyncsWaiting() == 1; });
  held->release = true;
  held->release.notify_all();
  pause.join();
  resume.join();
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
}

// The cache flush runs the privileged helper, which may wait on the
// network for seconds: the rest of the controller does not wait for it.
TEST_F(ControllerTest, AFlushUnderWayHoldsNothingElseUp) {
  std::atomic<bool> flushing{false};
  std::atomic<bool> release{false};
  adjust = [&](platformset::PlatformSet& p) {
    p.flushDNSCache = [&flushing, &release, inner = p.flushDNSCache] {
      flushing = true;
      flushing.notify_all();
      release.wait(false);
      return inner();
    };
  };
  StartVerified("network_monitor: {enabled: false}\n");
  std::jthread pause([&] { Click("Disable VNTL/15 minutes"); });
  flushing.wait(false);
  // Each of these takes the controller's lock.
  EXPECT_EQ(c->RuntimeState().Mode, state::Mode::kDisabled);
  EXPECT_EQ(c->StatusShown().text, "Paused — re-enables in 15m (DHCP DNS)");
  c->runHealthCheck();
  EXPECT_EQ(Title("Status:"), "Status: Paused — re-enables in 15m (DHCP DNS)");
  // The system is handed back only after the flush.
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), kLocalFirst);
  release = true;
  release.notify_all();
  pause.join();
  EXPECT_EQ(Flushes(), 1u);
  EXPECT_EQ(mac.DNSServers("Wi-Fi"), std::vector<std::string>{});
}

// A monitor whose check waits on the network until the test lets it go.
class StuckMonitor : public network::Monitor {
 public:
  network::Status Check(const brand::Config&) override {
    entered = true;
    entered.notify_all();
    release.wait(false);
    returned = true;
    return network::HealthyStatus(Time::Unix(1));
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
};

TEST_F(ControllerTest, QuitDoesNotWaitForAHeartbeatStuckOnTheNetwork) {
  auto stuck = std::make_shared<StuckMonitor>();
  useMonitor = stuck;
  Start("network_monitor: {enabled: true, heartbeat_interval_sec: 1}\n");
  stuck->entered.wait(false);
  ASSERT_TRUE(c->Runner().Running());
  // The heartbeat sits in its check; quitting stops the server and the
  // controller goes while the check still waits.
  c->onExit();
  EXPECT_FALSE(c->Runner().Running());
  c.reset();
  // Gone while the check has still not returned: nothing waited for it.
  EXPECT_FALSE(stuck->returned.load());
  stuck->release = true;
  stuck->release.notify_all();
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
