#ifndef VNTL_TESTING_FAKEMAC_SIMULATED_MAC_H_
#define VNTL_TESTING_FAKEMAC_SIMULATED_MAC_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fakemac/state.h"
#include "testing/temp_dir.h"

namespace vntl::testing {

// SimulatedMac is a test fixture: a folder `root()` holding the fake macOS
// tools at their macOS paths (root()/usr/sbin/networksetup, ...), and a
// state folder they read, change and log every call into. While it lives,
// VNTL_FAKEMAC_STATE points the tools at its state, so the tools started by
// the code under test, and the programs those start, all see one Mac.
//
// A fresh Mac has no services, ports, interfaces or default route, no
// Wi-Fi, Location Services on, no console user, sudo without password,
// and the resolver process "mDNSResponder" running. Every "open" target
// opens, every existing file passes codesign, and a user sits at a
// graphical session, clicks each alert's default button and answers the
// administrator password prompt.
//
// Not thread-safe; arrange and inspect from the test's thread. The helpers
// throw std::runtime_error when the state folder cannot be used.
class SimulatedMac {
 public:
  using State = fakemac::State;
  using Call = fakemac::Call;
  using OpenOutcome = fakemac::OpenOutcome;
  using Desktop = fakemac::Desktop;
  using ShownAlert = fakemac::ShownAlert;

  SimulatedMac();
  SimulatedMac(const SimulatedMac&) = delete;
  SimulatedMac& operator=(const SimulatedMac&) = delete;

  const std::string& root() const { return root_; }
  const std::string& stateDir() const { return state_; }
  const TempDir& dir() const { return dir_; }

  // The fake tool of that name ("networksetup", "ipconfig", "ifconfig",
  // "route", "defaults", "sudo", "dscacheutil", "killall", "launchctl",
  // "pkill", "stat", "pkgutil", "open", "osascript", "codesign") at its
  // macOS path under root().
  std::string ToolPath(std::string_view name) const;
  // The macOS path of that tool, e.g. "/usr/sbin/networksetup".
  static std::string MacPath(std::string_view name);

  // Copies an executable to root()/rel (mode 0755) and returns its path.
  std::string Install(const std::string& binary, std::string_view rel) const;
  // Installs the test build of vntl-privileged-helper, which runs the tools
  // under root(), at root()/rel: root() itself or the installed place,
  // "usr/local/bin/vntl-privileged-helper".
  std::string InstallPrivilegedHelper(std::string_view rel = "vntl-privileged-helper") const;
  // The same for vntl-uninstall-helper; every fixed path it uses lies
  // under root().
  std::string InstallUninstallHelper(std::string_view rel = "vntl-uninstall-helper") const;

  // The whole state, and a read-modify-write of it.
  State Get() const;
  void Update(const std::function<void(State&)>& fn) const;

  // Arranging. AddService also adds a hardware port of the same name when
  // a device is given.
  void AddService(const std::string& name, const std::string& device, const std::vector<std::string>& dns = {},
                  bool disabled = false) const;
  void AddPort(const std::string& name, const std::string& device) const;
  // An up, active interface with the given IPv4 addresses, a link-local
  // IPv6 address and the given DHCP resolvers.
  void SetActiveInterface(const std::string& device, const std::vector<std::string>& inet,
                          const std::vector<std::string>& dhcpDNS = {}) const;
  // An up interface, "status: active" or "status: inactive".
  void SetInterface(const std::string& device, bool active, const std::vector<std::string>& inet,
                    const std::vector<std::string>& inet6 = {}, const std::vector<std::string>& dhcpDNS = {}) const;
  void SetDNSServers(const std::string& service, const std::vector<std::string>& dns) const;
  void SetDefaultRoute(const std::string& gateway, const std::string& device) const;
  void RemoveDefaultRoute() const;
  void SetWiFi(const std::string& device, bool power, const std::string& network) const;
  // nullopt removes the preference, so reading it fails.
  void SetLocationServices(std::optional<bool> enabled) const;
  void SetConsoleUser(std::optional<std::string> user) const;
  void SetSudoPasswordRequired(bool required) const;
  void SetOpenOutcome(const std::string& target, OpenOutcome outcome) const;
  void SetDesktop(const Desktop& desktop) const;
  // codesign --verify fails for exactly this path (as given) with that
  // complaint.
  void SetCodesignFails(const std::string& path,
                        const std::string& complaint = "code object is not signed at all") const;
  // Makes the exact command line (tool name and arguments) print `out` on
  // standard output and exit with `status`, whatever the state says.
  void SetOutput(const std::vector<std::string>& command, const std::string& out, int status = 0) const;

  // Starts a program the way the openers start theirs, for the tests: a
  // call of the simulated "open" whose target is set to fail to start
  // fails with a start error and runs nothing; anything else runs to its
  // end (so its effect is visible at once) and counts as started whatever
  // its exit status.
  Result<void> Start(const std::vector<std::string>& argv) const;

  // Inspecting.
  std::vector<std::string> DNSServers(const std::string& service) const;
  // Every alert the AppleScript runner showed, oldest first.
  std::vector<ShownAlert> Alerts() const;
  // Every recorded call, oldest first: tool name, then the arguments.
  std::vector<Call> Calls() const;
  std::vector<Call> CallsTo(std::string_view tool) const;
  void ClearCalls() const;

 private:
  TempDir dir_;
  std::string root_;
  std::string state_;
  ScopedEnv env_;
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_FAKEMAC_SIMULATED_MAC_H_
