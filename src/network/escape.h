#ifndef VNTL_NETWORK_ESCAPE_H_
#define VNTL_NETWORK_ESCAPE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/config.h"
#include "common/error.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "network/status.h"
#include "network/darwin_system_dns.h"

namespace vntl::network {

// EscapeState is the persisted captive-portal escape. The inactive state is
// the all-empty value.
struct EscapeState {
  bool Active = false;
  std::vector<std::string> PreviousSystemDNS;  // the Wi-Fi service's own servers before
  std::vector<std::string> UsedDHCPServers;    // the resolvers the escape put in place
  std::string WiFiService;                     // the service that was changed
  bool PreviousWasDHCP = false;                // it had no servers of its own before

  friend bool operator==(const EscapeState&, const EscapeState&) = default;
};

// The state file's text: JSON with the keys "active", "previous_system_dns",
// "used_dhcp_servers", "wifi_service" (the three left out when empty) and
// "previous_was_dhcp", in that order, indented by two spaces, ending in a
// line feed.
std::string encodeEscapeState(const EscapeState& st);
// Reads that JSON; unknown keys are ignored and missing ones stay empty.
// Fails on text that is not such an object ("parse escape state: ...").
Result<EscapeState> decodeEscapeState(std::string_view text);
// An inactive state always passes. An active one needs a valid service
// name, at least one IPv4 DHCP resolver and only IPv4 (or empty) previous
// servers.
bool validateEscapeState(const EscapeState& st);
// The entries that are IPv4 addresses, in order, unchanged.
std::vector<std::string> validatedDNSServers(const std::vector<std::string>& servers);

// The error when the Wi-Fi interface got no DNS servers from DHCP; Is()
// recognises it through wrapping.
extern const Error ErrNoDHCPNameservers;

// What a start or end of the escape did: the state after the call, whether
// it changed, and what went wrong (with changed set, only the state file
// could not be written).
struct EscapeOutcome {
  EscapeState state;
  bool changed = false;
  std::optional<Error> error;
};

// Escape switches the Wi-Fi service's DNS to the network's DHCP resolvers
// while a captive portal blocks the way, and back when the network is
// healthy. Its state survives restarts in "portal-escape.json" beside the
// user state file. One per agent. Every method may be called from any
// thread; starting and ending hold the lock for their whole run, system
// change and file write included, so they never overlap. The lock is the
// last in the agent's lock order and nothing here calls out to a caller.
class Escape {
 public:
  // Loads the stored state from the folder of `user_state_path`. A state
  // file that is not valid JSON or fails validateEscapeState is deleted and
  // the escape starts inactive; the system is not touched then.
  static std::unique_ptr<Escape> NewEscape(std::string_view user_state_path,
                                           std::shared_ptr<DHCP> dhcp = std::make_shared<darwinDHCP>());

  // A copy of the current state.
  EscapeState State() const EXCLUDES(mu_);
  // A copy of the DHCP resolvers in use while active; empty otherwise.
  std::vector<std::string> Forwarders() const EXCLUDES(mu_);
  // The path of the state file.
  const std::string& path() const { return path_; }

  // One heartbeat's reaction to a verdict: a captive portal starts the
  // escape when network_monitor.captive_portal_escape and
  // use_dhcp_nameservers are both on; a healthy verdict ends an active
  // escape whatever the settings; anything else changes nothing.
  EscapeOutcome HandleCheck(const brand::Config& config, const Status& status) EXCLUDES(mu_);
  // The menu's start: whatever the verdict, unless a setting is off
  // ("captive portal escape is disabled in brand config") or the escape is
  // already active ("portal escape already active").
  EscapeOutcome ActivateManual(const brand::Config& config) EXCLUDES(mu_);
  // The menu's end; "portal escape is not active" when there is none.
  EscapeOutcome RestoreManual() EXCLUDES(mu_);

 private:
  Escape(std::shared_ptr<DHCP> dhcp, std::string path) : dhcp_(std::move(dhcp)), path_(std::move(path)) {}

  EscapeOutcome activate() EXCLUDES(mu_);
  EscapeOutcome restore() EXCLUDES(mu_);
  void load() EXCLUDES(mu_);
  Result<void> saveLocked() REQUIRES(mu_);

  const std::shared_ptr<DHCP> dhcp_;
  const std::string path_;
  mutable common::Mutex mu_;
  EscapeState st_ GUARDED_BY(mu_);
};

// ApplyEscapeToStatus folds the escape into a verdict for the menu and the
// help page: an active escape sets EscapeActive and DHCPServers and, with
// resolvers, adds two suggestions; an error sets EscapeError, and the
// missing-resolvers error adds the advice to renew the DHCP lease. The
// status given is not changed.
Status ApplyEscapeToStatus(const Status& status, const EscapeState& state, const std::optional<Error>& error);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_ESCAPE_H_
