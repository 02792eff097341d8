#ifndef VNTL_TRAY_STATUS_LINE_H_
#define VNTL_TRAY_STATUS_LINE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/host_os.h"
#include "common/time.h"
#include "state/user_state.h"
#include "tray/health.h"

// What the status line, the tooltip and the icon say, derived from what the
// agent has verified (the server answers, the system points at it, the
// upstreams answer), never from the user's choice alone. Every text is in
// the table at the top of status_line.cc.
namespace vntl::tray {

// The facts one status is drawn from, taken under the controller's lock.
struct StatusFacts {
  std::optional<state::Mode> mode;  // the runtime mode; none before the first decision
  bool paused = false;       // a pause was running when the mode was decided
  bool turbo = false;        // the user's choices put the local cache in effect
  bool escapeActive = false;  // the captive-portal escape holds the system's DNS
  std::string serverProblem;  // why the server cannot listen; "" when it can
  ServerHealth server = ServerHealth::kUnverified;
  bool upstreamsUnreachable = false;  // the system's DNS went to the network for them
  bool socketTaken = false;           // another program holds the server's socket
  // The last change of the system's DNS settings failed ("" when it did
  // not), and whether that is because this user may not make it.
  std::string systemDNSError;
  bool systemDNSNotPermitted = false;
};

// The icon the status item shows.
enum class Icon { kActive, kDisabled, kIdle, kWarning };

// The icon's name: what the brand's icons are chosen by and the label the
// control channel reports ("active", "disabled", "idle", "warning").
std::string_view IconName(Icon icon);

// What is drawn: the text after "Status: " (also the tooltip's tail), the
// icon, and whether the title shows the local cache in effect.
struct StatusView {
  std::string text;
  Icon icon = Icon::kIdle;
  bool turbo = false;

  friend bool operator==(const StatusView&, const StatusView&) = default;
};

StatusView DescribeStatus(const StatusFacts& facts, Time now, const state::UserState& user);

// The longest pause the menu offers. A stored pause that ends later (an
// edited file, a clock set back) is cut to this much from now when it is
// loaded, and no pause ever shows more time left.
inline constexpr Duration kLongestPause = std::chrono::hours(24);

// The status text durations: "under 1m", "14m", "2h 30m".
std::string formatDuration(Duration d);
// The time a pause has left as the menu shows it, never more than
// kLongestPause.
std::string PauseLeft(Time now, const state::TempDisable& pause);

// Whether this user may have the system's DNS changed through the
// privileged helper, as far as the agent can tell: on Linux, where the
// helper rule admits the members of the "vantrel" group once that group
// exists, membership of it; elsewhere always.
bool MayChangeSystemDNS(common::OS os);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_STATUS_LINE_H_
