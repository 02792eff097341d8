#ifndef VNTL_TESTING_FAKEMAC_STATE_H_
#define VNTL_TESTING_FAKEMAC_STATE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

// The simulated Mac's state: what its network configuration, interfaces,
// Wi-Fi, preferences, processes and launchd services look like. It lives as
// one JSON file in a state folder that the fake tools read and change, next
// to a log of every call they received. Test code only.
namespace vntl::testing::fakemac {

// The environment variable that tells the fake tools where the state folder
// is. Only the fakes read it.
inline constexpr char kStateEnv[] = "VNTL_FAKEMAC_STATE";

// A network service as the configuration tool lists it.
struct Service {
  std::string name;
  bool disabled = false;
  std::vector<std::string> dns;  // the service's own DNS servers; empty: DHCP's
};

// A block of the hardware-port listing.
struct HardwarePort {
  std::string name;  // "Wi-Fi", "Ethernet", ...
  std::string device;
  std::string address;  // Ethernet address; generated when empty
};

// A network interface as ifconfig and ipconfig show it.
struct Interface {
  bool up = true;
  bool active = false;  // "status: active" rather than "status: inactive"
  std::vector<std::string> inet;
  std::vector<std::string> inet6;
  std::vector<std::string> dhcpDNS;  // the DHCP option domain_name_server
};

struct Route {
  std::string gateway;
  std::string interface;
};

// Wi-Fi of one interface; an interface without an entry is not Wi-Fi.
struct WiFi {
  bool power = false;
  std::string network;  // empty: not associated
};

// A fixed answer for one exact command line, used instead of the tool's
// own behaviour.
struct Outcome {
  std::string out;
  std::string err;
  int status = 0;
};

// How the simulated "open" treats one target.
enum class OpenOutcome {
  kOpens,         // starts and exits 0
  kFailsToStart,  // the start itself fails (see SimulatedMac::Start)
  kExitsNonZero,  // starts, complains and exits 1
};

// The user in front of the screen, as the AppleScript runner's dialogs
// meet them.
struct Desktop {
  bool session = true;  // a graphical session exists; without one no dialog shows
  // The button the user clicks on an alert; one the alert lacks (or "")
  // means its default button. Clicking "Cancel" cancels the script.
  std::string button;
  bool adminApproves = true;  // the administrator password prompt is answered
};

// One alert the runner showed.
struct ShownAlert {
  std::string title;
  std::string message;
  std::string style;  // "informational", "warning", ... ("" when not given)
  std::vector<std::string> buttons;

  friend bool operator==(const ShownAlert&, const ShownAlert&) = default;
};

struct State {
  std::vector<Service> services;
  std::vector<HardwarePort> ports;
  std::map<std::string, Interface> interfaces;
  std::optional<Route> defaultRoute;
  std::map<std::string, WiFi> wifi;
  // defaults domain → key → value; a missing pair makes "defaults read" fail.
  std::map<std::string, std::map<std::string, std::string>> defaults;
  std::optional<std::string> consoleUser;  // unset: the console lookup fails
  bool sudoPasswordRequired = false;       // "sudo -n" refuses
  std::vector<std::string> processes;      // names of running executables
  std::vector<std::string> launchd;        // loaded service targets, "system/label"
  std::vector<std::string> receipts;       // installed package ids
  std::map<std::string, OpenOutcome> open;  // target → outcome; absent: kOpens
  Desktop desktop;
  std::vector<ShownAlert> alerts;  // every alert shown, oldest first
  // Path as given to codesign → its complaint; every other existing path
  // verifies.
  std::map<std::string, std::string> codesignFailures;
  // Key: the tool's name and its arguments joined by single spaces.
  std::map<std::string, Outcome> overrides;

  Service* FindService(const std::string& name);
  Interface* FindInterface(const std::string& device);
};

// The files in the state folder.
std::string StatePath(const std::string& dir);
std::string CallLogPath(const std::string& dir);

// Reads the state; a folder without a state file holds the empty State.
Result<State> Load(const std::string& dir);
Result<void> Save(const std::string& dir, const State& state);

// Runs fn on the state under an exclusive lock of the state folder and
// saves the result when fn returns true.
Result<void> Update(const std::string& dir, const std::function<bool(State&)>& fn);

// One recorded call: the tool's name (without folder) and its arguments.
using Call = std::vector<std::string>;
Result<void> AppendCall(const std::string& dir, const Call& call);
Result<std::vector<Call>> ReadCalls(const std::string& dir);

}  // namespace vntl::testing::fakemac

#endif  // VNTL_TESTING_FAKEMAC_STATE_H_
