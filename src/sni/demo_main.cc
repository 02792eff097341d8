// vntl-sni-demo shows a status item with the agent's menu in the desktop's
// panel through the desktop toolkit, for trying a panel by hand and for the
// screenshot script. Clicks behave like the agent's in a small way: the
// pause entries pause, "Re-Enable VNTL" and "Enable DNS" switch back, the
// feature entries toggle and "Quit agent" quits.
//
//   vntl-sni-demo ICON_DIR [alert]
//
// ICON_DIR holds tray-{idle,active,disabled,warning}.png; with "alert" the
// icon flashes between the warning and idle icons as during a network alert.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "common/file.h"
#include "common/task_group.h"
#include "sni/desktop_available.h"
#include "sni/desktop_toolkit.h"

namespace vntl::sni {
namespace {

constexpr const char* kTooltip = "Vantrel DNS accelerator";

class Demo {
 public:
  Demo(toolkit::Toolkit& toolkit, std::string iconDir, bool alert)
      : toolkit_(toolkit), menu_(toolkit.menu()), iconDir_(std::move(iconDir)), alert_(alert) {}

  void OnReady() {
    showState("active", "Active \u2014 local cache in effect");
    menu_.SetTitle("\u26A1VNTL");
    build();
    if (alert_) tasks_.Go([this](std::stop_token stop) { flash(stop); });
  }

  void OnExit() { tasks_.Close(); }

 private:
  void build() {
    pause_ = menu_.AddItem("Disable VNTL", "Temporarily pause VNTL and use DHCP DNS");
    for (auto [title, tip, left] : {std::tuple{"15 minutes", "Pause VNTL for 15 minutes", "15m"},
                                    std::tuple{"1 hour", "Pause VNTL for 1 hour", "1h 0m"},
                                    std::tuple{"4 hours", "Pause VNTL for 4 hours", "4h 0m"},
                                    std::tuple{"24 hours", "Pause VNTL for 24 hours", "24h 0m"}}) {
      std::string timeLeft = left;
      onClick(pause_->AddSubItem(title, tip), [this, timeLeft] { pauseFor(timeLeft); });
    }
    reEnable_ = menu_.AddItem("Re-Enable VNTL", "Resume VNTL DNS immediately");
    reEnable_->Hide();
    onClick(reEnable_, [this] { resume(); });
    menu_.AddSeparator();
    help_ = menu_.AddItem("Network help", "Open network problem guide");
    help_->Hide();
    menu_.AddItem("Choose Wi\u2011Fi network\u2026", "Open system Wi\u2011Fi picker");
    status_ = menu_.AddItem("Status: Active \u2014 local cache in effect", "Current agent status");
    status_->Disable();
    toolkit::Item* enable = menu_.AddCheckItem("Enable DNS", "Toggle local DNS service", true);
    onClick(enable, [this, enable] {
      const bool on = !enable->View().checked;
      enable->SetChecked(on);
      on ? resume() : showState("disabled", "Disabled \u2014 DNS paused by user");
    });
    menu_.AddSeparator();
    toolkit::Item* features = menu_.AddItem("Subscription features", "Features in your plan");
    for (const char* name : {"Local DNS cache", "Query logging", "Custom forwarders"}) {
      toolkit::Item* f = features->AddCheckSubItem(name, "", std::string(name) != "Query logging");
      onClick(f, [f] { f->SetChecked(!f->View().checked); });
    }
    menu_.AddSeparator();
    menu_.AddItem("About", "Vantrel DNS accelerator");
    menu_.AddSeparator();
    menu_.AddItem("Uninstall VNTL\u2026", "Remove Vantrel from this computer");
    onClick(menu_.AddItem("Quit agent", "Stop tray control panel"), [this] { toolkit_.Quit(); });
  }

  // One task per entry takes its clicks, as in the agent.
  void onClick(toolkit::Item* item, std::function<void()> handle) {
    tasks_.Go([item, handle](std::stop_token stop) {
      while (item->clicks().Next(stop)) handle();
    });
  }

  void pauseFor(const std::string& left) {
    showState("disabled", fmt::format("Paused \u2014 re-enables in {} (DHCP DNS)", left));
    pause_->Hide();
    reEnable_->SetTitle(fmt::format("Re-Enable VNTL ({} left)", left));
    reEnable_->Show();
  }

  void resume() {
    showState("active", "Active \u2014 local cache in effect");
    reEnable_->Hide();
    pause_->Show();
  }

  void showState(const std::string& state, const std::string& text) {
    setIcon(state);
    if (status_ != nullptr) status_->SetTitle("Status: " + text);
    menu_.SetTooltip(fmt::format("{} \u2014 {}", kTooltip, text));
  }

  void setIcon(const std::string& state) {
    Result<std::string> png = common::ReadFile(fmt::format("{}/tray-{}.png", iconDir_, state));
    if (png && !png->empty()) menu_.SetIcon(std::move(*png), state);
  }

  // The network alert of the agent: warning and idle icons in turn.
  void flash(std::stop_token stop) {
    help_->SetTitle("\u26A0 Captive portal \u2014 open help");
    help_->Show();
    menu_.SetTooltip(fmt::format("{} \u2014 Captive portal \u2014 click VNTL icon for help", kTooltip));
    for (bool lit = false; common::SleepFor(stop, std::chrono::milliseconds(500)); lit = !lit) {
      setIcon(lit ? "warning" : "idle");
      menu_.SetTitle(lit ? "!" : "");
    }
  }

  toolkit::Toolkit& toolkit_;
  toolkit::Menu& menu_;
  const std::string iconDir_;
  const bool alert_;
  toolkit::Item* pause_ = nullptr;
  toolkit::Item* reEnable_ = nullptr;
  toolkit::Item* help_ = nullptr;
  toolkit::Item* status_ = nullptr;
  common::TaskGroup tasks_;
};

}  // namespace
}  // namespace vntl::sni

int main(int argc, char** argv) {
  using namespace vntl;
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "alert")) {
    fmt::print(stderr, "usage: vntl-sni-demo ICON_DIR [alert]\n");
    return 2;
  }
  if (Result<void> available = sni::DesktopAvailable(); !available) {
    fmt::print(stderr, "vntl-sni-demo: {}\n", available.error());
    return 1;
  }
  sni::DesktopToolkit toolkit;
  sni::Demo demo(toolkit, argv[1], argc == 3);
  Result<void> ran = toolkit.Run([&] { demo.OnReady(); }, [&] { demo.OnExit(); });
  if (!ran) {
    fmt::print(stderr, "vntl-sni-demo: {}\n", ran.error());
    return 1;
  }
  return 0;
}
