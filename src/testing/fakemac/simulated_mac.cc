#include "testing/fakemac/simulated_mac.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <type_traits>

#include "common/file.h"
#include "common/path.h"
#include "platform/process.h"
#include "testing/build_tree.h"

namespace vntl::testing {

namespace {

const std::map<std::string, std::string, std::less<>>& MacPaths() {
  static const auto* paths = new std::map<std::string, std::string, std::less<>>{
      {"networksetup", "/usr/sbin/networksetup"},
      {"ipconfig", "/usr/sbin/ipconfig"},
      {"ifconfig", "/sbin/ifconfig"},
      {"route", "/sbin/route"},
      {"defaults", "/usr/bin/defaults"},
      {"sudo", "/usr/bin/sudo"},
      {"dscacheutil", "/usr/bin/dscacheutil"},
      {"killall", "/usr/bin/killall"},
      {"launchctl", "/bin/launchctl"},
      {"pkill", "/usr/bin/pkill"},
      {"stat", "/usr/bin/stat"},
      {"pkgutil", "/usr/sbin/pkgutil"},
      {"open", "/usr/bin/open"},
      {"osascript", "/usr/bin/osascript"},
      {"codesign", "/usr/bin/codesign"},
  };
  return *paths;
}

template <typename T>
T Must(Result<T> r) {
  if (!r) throw std::runtime_error("simulated Mac: " + r.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace

SimulatedMac::SimulatedMac()
    : root_(dir_.MakeDir("root")), state_(dir_.MakeDir("state")), env_(fakemac::kStateEnv, state_.c_str()) {
  for (const auto& [name, path] : MacPaths()) {
    std::string link = common::Join({root_, path});
    Must(common::MkdirAll(common::Dir(link), 0755));
    if (::symlink(BuildTreePath(VNTL_FAKEMAC_BINARY).c_str(), link.c_str()) != 0) {
      throw std::runtime_error("simulated Mac: symlink " + link);
    }
  }
  Update([](State& s) {
    s.defaults["/var/db/locationd/Library/Preferences/locationd.plist"]["LocationServicesEnabled"] = "1";
    s.processes = {"mDNSResponder"};
  });
}

std::string SimulatedMac::MacPath(std::string_view name) {
  auto it = MacPaths().find(name);
  if (it == MacPaths().end()) throw std::runtime_error("simulated Mac: no tool " + std::string(name));
  return it->second;
}

std::string SimulatedMac::ToolPath(std::string_view name) const { return common::Join({root_, MacPath(name)}); }

std::string SimulatedMac::Install(const std::string& binary, std::string_view rel) const {
  std::string target = common::Join({root_, rel});
  Must(common::MkdirAll(common::Dir(target), 0755));
  std::string bytes = Must(common::ReadFile(binary));
  Must(common::WriteFile(target, bytes, 0755));
  ::chmod(target.c_str(), 0755);
  return target;
}

std::string SimulatedMac::InstallPrivilegedHelper(std::string_view rel) const {
  return Install(BuildTreePath(VNTL_PRIVHELPER_TEST_BINARY), rel);
}

std::string SimulatedMac::InstallUninstallHelper(std::string_view rel) const {
  return Install(BuildTreePath(VNTL_UNINSTALL_TEST_BINARY), rel);
}

SimulatedMac::State SimulatedMac::Get() const { return Must(fakemac::Load(state_)); }

void SimulatedMac::Update(const std::function<void(State&)>& fn) const {
  Must(fakemac::Update(state_, [&](State& s) {
    fn(s);
    return true;
  }));
}

void SimulatedMac::AddService(const std::string& name, const std::string& device, const std::vector<std::string>& dns,
                              bool disabled) const {
  Update([&](State& s) { s.services.push_back({name, disabled, dns}); });
  if (!device.empty()) AddPort(name, device);
}

void SimulatedMac::AddPort(const std::string& name, const std::string& device) const {
  Update([&](State& s) { s.ports.push_back({name, device, ""}); });
}

void SimulatedMac::SetActiveInterface(const std::string& device, const std::vector<std::string>& inet,
                                      const std::vector<std::string>& dhcpDNS) const {
  SetInterface(device, true, inet, {"fe80::1"}, dhcpDNS);
}

void SimulatedMac::SetInterface(const std::string& device, bool active, const std::vector<std::string>& inet,
                                const std::vector<std::string>& inet6, const std::vector<std::string>& dhcpDNS) const {
  fakemac::Interface iface;
  iface.active = active;
  iface.inet = inet;
  iface.inet6 = inet6;
  iface.dhcpDNS = dhcpDNS;
  Update([&](State& s) { s.interfaces[device] = iface; });
}

void SimulatedMac::SetDNSServers(const std::string& service, const std::vector<std::string>& dns) const {
  Update([&](State& s) {
    fakemac::Service* svc = s.FindService(service);
    if (!svc) throw std::runtime_error("simulated Mac: no service " + service);
    svc->dns = dns;
  });
}

void SimulatedMac::SetDefaultRoute(const std::string& gateway, const std::string& device) const {
  Update([&](State& s) { s.defaultRoute = fakemac::Route{gateway, device}; });
}

void SimulatedMac::RemoveDefaultRoute() const {
  Update([](State& s) { s.defaultRoute.reset(); });
}

void SimulatedMac::SetWiFi(const std::string& device, bool power, const std::string& network) const {
  Update([&](State& s) { s.wifi[device] = {power, network}; });
}

void SimulatedMac::SetLocationServices(std::optional<bool> enabled) const {
  Update([&](State& s) {
    auto& domain = s.defaults["/var/db/locationd/Library/Preferences/locationd.plist"];
    if (enabled) {
      domain["LocationServicesEnabled"] = *enabled ? "1" : "0";
    } else {
      domain.erase("LocationServicesEnabled");
    }
  });
}

void SimulatedMac::SetConsoleUser(std::optional<std::string> user) const {
  Update([&](State& s) { s.consoleUser = user; });
}

void SimulatedMac::SetSudoPasswordRequired(bool required) const {
  Update([&](State& s) { s.sudoPasswordRequired = required; });
}

void SimulatedMac::SetOutput(const std::vector<std::string>& command, const std::string& out, int status) const {
  std::string key;
  for (const std::string& part : command) key += (key.empty() ? "" : " ") + part;
  Update([&](State& s) { s.overrides[key] = fakemac::Outcome{out, "", status}; });
}

void SimulatedMac::SetOpenOutcome(const std::string& target, OpenOutcome outcome) const {
  Update([&](State& s) { s.open[target] = outcome; });
}

void SimulatedMac::SetDesktop(const Desktop& desktop) const {
  Update([&](State& s) { s.desktop = desktop; });
}

void SimulatedMac::SetCodesignFails(const std::string& path, const std::string& complaint) const {
  Update([&](State& s) { s.codesignFailures[path] = complaint; });
}

Result<void> SimulatedMac::Start(const std::vector<std::string>& argv) const {
  if (argv.size() == 2 && argv[0] == ToolPath("open")) {
    State s = Get();
    auto it = s.open.find(argv[1]);
    if (it != s.open.end() && it->second == OpenOutcome::kFailsToStart) {
      return Fail(Error::Sys("fork/exec", argv[0], ENOEXEC));
    }
  }
  platform::RunResult r = platform::Run(argv, platform::RunOptions::Silent());
  // Only a child that never ran is a failed start; an exit status or a
  // signal belongs to a program that started.
  bool started = r.ok() || r.exitCode >= 0 || r.status.error().message().starts_with("signal: ");
  if (!started) return std::unexpected(r.status.error());
  return {};
}

std::vector<SimulatedMac::ShownAlert> SimulatedMac::Alerts() const { return Get().alerts; }

std::vector<std::string> SimulatedMac::DNSServers(const std::string& service) const {
  State s = Get();
  fakemac::Service* svc = s.FindService(service);
  if (!svc) throw std::runtime_error("simulated Mac: no service " + service);
  return svc->dns;
}

std::vector<SimulatedMac::Call> SimulatedMac::Calls() const { return Must(fakemac::ReadCalls(state_)); }

std::vector<SimulatedMac::Call> SimulatedMac::CallsTo(std::string_view tool) const {
  std::vector<Call> out;
  for (Call& c : Calls()) {
    if (!c.empty() && c[0] == tool) out.push_back(std::move(c));
  }
  return out;
}

void SimulatedMac::ClearCalls() const { ::unlink(fakemac::CallLogPath(state_).c_str()); }

}  // namespace vntl::testing
