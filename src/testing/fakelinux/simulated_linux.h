#ifndef VNTL_TESTING_FAKELINUX_SIMULATED_LINUX_H_
#define VNTL_TESTING_FAKELINUX_SIMULATED_LINUX_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.h"

namespace vntl::testing {

// SimulatedLinux is a test fixture: a folder holding fake nmcli,
// resolvectl, ip, nscd and sudo (root()/bin/NAME), a JSON state they read,
// change and log every call into, and room for the files the Linux code
// reads (root()/etc/resolv.conf, root()/proc/net/route, ...). While it
// lives, VNTL_FAKELINUX_STATE points the tools at its state.
//
// The state, as the tools read it:
//   nm_running (bool), wifi_radio ("enabled"/"disabled"),
//   sudo_password_required (bool),
//   connections: [{name, device, type, active (bool), dns [..],
//                  ignore_auto_dns (bool), dns6 [..],
//                  ignore_auto_dns6 (bool)}]  -- NetworkManager profiles
//   devices: [{name, index, type ("ethernet"/"wifi"), state (nmcli's
//              "connected"/"disconnected"/...), operstate ("UP"/"DOWN"),
//              loopback (bool), inet [..], dhcp_dns [..], dhcp6_dns [..],
//              link_dns [..]}]               -- links and their DHCP lease
// and what the tools leave there: a device's applied_dns after "nmcli
// device reapply", link_dns after resolvectl, resolved_flushes and
// nscd_invalidations counters.
//
// Not thread-safe; arrange and inspect from the test's thread. The helpers
// throw std::runtime_error when the folder cannot be used.
class SimulatedLinux {
 public:
  using Call = std::vector<std::string>;

  SimulatedLinux();
  SimulatedLinux(const SimulatedLinux&) = delete;
  SimulatedLinux& operator=(const SimulatedLinux&) = delete;

  const std::string& root() const { return dir_.path(); }
  // root()/bin/NAME.
  std::string ToolPath(std::string_view name) const;
  // root()/rel.
  std::string Path(std::string_view rel) const { return dir_.Path(rel); }
  // Writes root()/rel; returns its path.
  std::string WriteFile(std::string_view rel, std::string_view content) const { return dir_.WriteFile(rel, content); }

  nlohmann::json Get() const;
  void Set(const nlohmann::json& state) const;
  void Update(const std::function<void(nlohmann::json&)>& fn) const;

  // Every tool call so far, the tool's name first.
  std::vector<Call> Calls() const;
  // The calls whose tool is `name`.
  std::vector<Call> CallsOf(std::string_view name) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_FAKELINUX_SIMULATED_LINUX_H_
