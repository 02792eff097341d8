#include "tray/status_line.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace vntl::tray {

namespace {

// Every status the agent shows, in one place. The icon is the state
// loadTrayIcon is asked for.
struct Row {
  const char* text;
  Icon icon;
};
constexpr Row kActiveCache = {"Active — local DNS cache in use", Icon::kActive};
constexpr Row kActiveForwarding = {"Active — forwarding to upstream DNS", Icon::kActive};
constexpr Row kStarting = {"Starting — waiting for the local DNS server", Icon::kIdle};
constexpr Row kDisabled = {"Disabled — DNS paused by user", Icon::kDisabled};
constexpr Row kPaused = {"Paused — re-enables in {} (DHCP DNS)", Icon::kDisabled};
constexpr Row kEscape = {"Network sign-in — using the network's DNS", Icon::kWarning};
constexpr Row kServerRestarting = {"Local DNS server not answering — restarting it", Icon::kWarning};
constexpr Row kServerSilent = {"Local DNS server not answering — using the network's DNS", Icon::kWarning};
constexpr Row kUpstreamsUnreachable = {"Encrypted DNS unreachable — using the network's DNS", Icon::kWarning};
constexpr Row kSocketTaken = {"Another program holds the local DNS address — using the network's DNS", Icon::kWarning};
constexpr Row kNotPermitted = {"System DNS not changed: this user may not change it — join the vantrel group",
                               Icon::kWarning};
constexpr Row kSystemDNSFailed = {"System DNS not changed: {}", Icon::kWarning};
constexpr Row kServerProblem = {"{}", Icon::kWarning};
constexpr Row kIdle = {"Idle", Icon::kIdle};

StatusView Show(const Row& row, bool turbo = false) { return {row.text, row.icon, turbo}; }

StatusView ShowWith(const Row& row, std::string_view detail) {
  return {fmt::format(fmt::runtime(row.text), detail), row.icon, false};
}

// A failed change of the system's DNS outranks every claim about where it
// points: the system is not where the agent meant it to be.
std::optional<StatusView> systemDNSStatus(const StatusFacts& f) {
  if (f.systemDNSError.empty()) return std::nullopt;
  if (f.systemDNSNotPermitted) return Show(kNotPermitted);
  return ShowWith(kSystemDNSFailed, f.systemDNSError);
}

StatusView activeStatus(const StatusFacts& f) {
  if (f.escapeActive) return Show(kEscape);
  if (!f.serverProblem.empty()) return ShowWith(kServerProblem, f.serverProblem);
  if (auto failed = systemDNSStatus(f)) return *failed;
  // Without the local cache in effect the system does not ask the local
  // server, so its health does not decide what the machine experiences.
  if (!f.turbo) return Show(kActiveForwarding);
  if (f.socketTaken) return Show(kSocketTaken);
  switch (f.server) {
    case ServerHealth::kRestarting:
      return Show(kServerRestarting);
    case ServerHealth::kSilent:
      return Show(kServerSilent);
    case ServerHealth::kUnverified:
      return Show(kStarting);
    case ServerHealth::kAnswering:
      break;
  }
  if (f.upstreamsUnreachable) return Show(kUpstreamsUnreachable);
  return Show(kActiveCache, true);
}

}  // namespace

std::string_view IconName(Icon icon) {
  switch (icon) {
    case Icon::kActive:
      return "active";
    case Icon::kDisabled:
      return "disabled";
    case Icon::kIdle:
      return "idle";
    case Icon::kWarning:
      return "warning";
  }
  return "idle";
}

std::string formatDuration(Duration d) {
  if (d < Duration::zero()) d = Duration::zero();
  const auto hours = std::chrono::duration_cast<std::chrono::hours>(d).count();
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count() % 60;
  if (hours == 0) return minutes == 0 ? "under 1m" : fmt::format("{}m", minutes);
  return fmt::format("{}h {}m", hours, minutes);
}

std::string PauseLeft(Time now, const state::TempDisable& pause) {
  return formatDuration(std::min(pause.Remaining(now), kLongestPause));
}

StatusView DescribeStatus(const StatusFacts& f, Time now, const state::UserState& user) {
  if (f.mode == state::Mode::kActive) return activeStatus(f);
  if (f.mode == state::Mode::kDisabled) {
    if (auto failed = systemDNSStatus(f)) return *failed;
    if (!f.paused) return Show(kDisabled);
    return ShowWith(kPaused, PauseLeft(now, user.TempDisable));
  }
  return Show(kIdle);
}

bool MayChangeSystemDNS(common::OS os) {
  if (os != common::OS::kLinux || ::geteuid() == 0) return true;
  const group* g = ::getgrnam("vantrel");
  // Without the group the helper rule does not name one; the helper's own
  // answer is all there is to go by.
  if (g == nullptr) return true;
  const gid_t gid = g->gr_gid;
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) return true;
  }
  return false;
}

}  // namespace vntl::tray
