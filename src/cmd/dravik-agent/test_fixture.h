// The agent end to end on the simulated Mac: the test build of the agent,
// the real DNS server (Knot Resolver through the wrapper), the real
// privileged and uninstall helpers through the simulated sudo and
// AppleScript runner, a captive portal probe page on a test address, and
// the menu driven with vntlctl. Everything runs in the test's own network
// and mount namespace, entered in SetUp.
#ifndef VNTL_CMD_DRAVIK_AGENT_TEST_FIXTURE_H_
#define VNTL_CMD_DRAVIK_AGENT_TEST_FIXTURE_H_

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "brand/test_fixture.h"
#include "brand/load.h"
#include "cmd/dravik-agent/test_support.h"
#include "common/file.h"
#include "common/strings.h"
#include "dravikfile/render.h"
#include "platform/process.h"
#include "layout/layout.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/kdig.h"
#include "testing/fakemac/simulated_mac.h"
#include "testing/server/server_sandbox.h"
#include "testing/build_tree.h"

namespace vntl::agent {

inline void Replace(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Enter({"1.1.1.1/32", "8.8.8.8/32", "203.0.113.80/32"});
    // The probe's public name points at the test address.
    const std::string hosts = box_.tmp().WriteFile("hosts", "127.0.0.1 localhost\n203.0.113.80 captive.apple.com\n");
    ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
    mac_.emplace();
    agent_ = mac_->Install(testing::BuildTreePath(DRAVIK_AGENT_TEST), "usr/local/bin/dravik-agent");
    mac_->InstallPrivilegedHelper("usr/local/bin/vntl-privileged-helper");
    mac_->InstallUninstallHelper("usr/local/bin/vntl-uninstall-helper");
    mac_->AddService("Wi-Fi", "en0");
    mac_->SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
    mac_->SetWiFi("en0", true, "Cafe");
    mac_->SetDefaultRoute("192.168.1.1", "en0");

    const std::string brandDir = testing::BuildTreePath(VNTL_BRAND_DIR);
    for (const char* t : {"vntl_config.template_active", "vntl_config.template_disabled",
                          "vntl_config.template_captive"}) {
      common::WriteFile(box_.root() + "/" + t, common::ReadFile(brandDir + "/" + t).value(), 0644);
    }
    std::string yaml = common::ReadFile(brandDir + "/brand.yaml").value();
    Replace(yaml, "dns_binary: vantrel-dns", "dns_binary: " + box_.binary());
    // The trust rules want the agent's own file to exist where it says.
    Replace(yaml, "agent_binary: dravik-agent", "agent_binary: " + box_.binary());
    Replace(yaml, "heartbeat_interval_sec: 5", "heartbeat_interval_sec: 1");
    EditBrand(yaml);
    brandPath_ = box_.root() + "/brand.yaml";
    common::WriteFile(brandPath_, yaml, 0644);
    auto cfg = brand::LoadMac(brandPath_);
    ASSERT_TRUE(cfg) << cfg.error().message();
    cfg_ = *cfg;
  }

  // Lets a test change the brand before the agent reads it.
  virtual void EditBrand(std::string& /*yaml*/) {}

  void TearDown() override {
    if (agentProc_) {
      // Killed, the agent cannot stop its server; it goes first.
      if (pid_t server = ServerPid(); server != 0) ::kill(server, SIGKILL);
      agentProc_->Kill();
      (void)agentProc_->Wait();
    }
  }

  void StartAgent() {
    auto child = platform::Child::Start({"/bin/sh", "-c", "exec \"$0\" 2>>\"$1\"", agent_, box_.root() + "/agent.err"},
                                        platform::RunOptions::Silent());
    ASSERT_TRUE(child) << child.error().message();
    agentProc_ = std::move(*child);
    ASSERT_TRUE(Eventually([&] { return Menu().find("Status: Active") != std::string::npos; }))
        << Menu() << common::ReadFile(box_.root() + "/agent.err").value_or("");
  }

  // The DNS server the agent runs: its child running the server itself
  // (the wrapper execs it), 0 when none.
  pid_t ServerPid() const {
    const pid_t agent = agentProc_->pid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = common::ReadFile(entry.path().string() + "/stat").value_or("");
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
      if (ppid != agent || state == 'Z') continue;
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path() / "exe", ec).filename() == "kresd") return std::stoi(name);
    }
    return 0;
  }

  // vntlctl is built for this Linux machine and looks for a Linux agent's
  // socket; the simulated Mac's agent keeps its socket in its support folder.
  static std::string MacSocket() { return layout::SupportRoot(common::OS::kDarwin) + "/control.sock"; }
  std::string Menu() const {
    return platform::Run({testing::BuildTreePath(VNTLCTL), "-socket", MacSocket()},
                         platform::RunOptions::CombinedOutput())
        .out;
  }
  platform::RunResult Click(const std::string& path) const {
    return platform::Run({testing::BuildTreePath(VNTLCTL), "-socket", MacSocket(), "click", path},
                         platform::RunOptions::CombinedOutput());
  }
  // Clicks once the entry takes the click: one on an entry not shown yet,
  // or while an earlier click is still at work, is refused and changes
  // nothing, so it is simply tried again.
  bool ClickWhenShown(const std::string& path) const {
    return Eventually([&] { return Click(path).ok(); });
  }
  std::string Rendered(const std::string& mode, const std::map<std::string, bool>& features,
                       const std::vector<std::string>& escape = {}) const {
    return dravikfile::Render(cfg_, mode, features, escape).value_or("<render failed>");
  }
  virtual std::string Conf() const { return common::ReadFile(box_.conf()).value_or(""); }
  // The simulated tools the agent runs rewrite the state file in place; a
  // read that meets a write half done is tried again.
  template <typename F>
  auto Read(F f) const -> decltype(f()) {
    for (int i = 0;; ++i) {
      try {
        return f();
      } catch (const std::exception&) {
        if (i == 50) throw;
        std::this_thread::sleep_for(20ms);
      }
    }
  }
  std::vector<std::string> WiFiDNS() const { return Read([&] { return mac_->DNSServers("Wi-Fi"); }); }
  size_t Flushes() const { return Read([&] { return mac_->CallsTo("dscacheutil").size(); }); }

  testing::ServerSandbox box_;
  std::optional<testing::SimulatedMac> mac_;
  std::string agent_, brandPath_;
  brand::Config cfg_;
  std::unique_ptr<platform::Child> agentProc_;
};

}  // namespace vntl::agent

#endif  // VNTL_CMD_DRAVIK_AGENT_TEST_FIXTURE_H_
