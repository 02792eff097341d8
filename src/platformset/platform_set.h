#ifndef VNTL_PLATFORMSET_PLATFORM_SET_H_
#define VNTL_PLATFORMSET_PLATFORM_SET_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "network/identity.h"
#include "network/monitor.h"
#include "network/system_dns.h"
#include "platform/process.h"

// The controller's only way to the operating system: one bundle of small
// interfaces, chosen once at start. The macOS set runs the macOS tools as
// the product does on a Mac (tests point it at the simulated Mac); the
// Linux set does the same jobs with Linux's own means. Controller logic
// never asks which set it has.
namespace vntl::platformset {

// How long a tool the sets run themselves (launchd's control tool, codesign,
// notify-send) may take before it is killed, so that a hung one never
// blocks the agent for good. They answer in well under a second; launchd
// and a deep signature check are the slowest.
inline constexpr Duration kDesktopToolTimeout = std::chrono::seconds(30);
// How long a dialog or the administrator prompt may wait for a person.
inline constexpr Duration kDialogTimeout = std::chrono::minutes(10);

// Opener starts programs that show something to the user and leaves them
// alone (they are reaped in the background, never waited for).
class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the file-opening command with the file URL as its only
  // argument. Fails only when the command cannot be started.
  virtual Result<void> OpenFileURL(const std::string& url) = 0;
  // Opens the system's Wi-Fi settings, trying its known targets in order
  // until one starts. Fails when none could be started (the last error).
  virtual Result<void> OpenWiFiSettings() = 0;
};

// LoginItem makes the agent start when the user logs in.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Installs or refreshes the login item; succeeds doing nothing where
  // the agent runs from a place that should not start at login.
  virtual Result<void> Ensure() = 0;
};

// Dialogs shows the agent's modal messages and carries out the system side
// of the uninstall command. Every call blocks its caller (never the
// status-bar loop) until the user or the helper is done.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // An informational alert; failures (no graphical session) are ignored.
  virtual void Alert(std::string_view title, std::string_view message) = 0;
  // The same message, shown without waiting for it to be closed where the
  // system can, so that nothing (a quit, say) waits on the user; Alert
  // where it cannot.
  virtual void Inform(std::string_view title, std::string_view message) { Alert(title, message); }
  // The uninstall confirmation; true only when the user chose "Uninstall".
  virtual bool ConfirmUninstall(std::string_view displayName) = 0;
  // The first uninstall helper that passes the trust checks, as its
  // candidate path was built; nullopt when none does.
  virtual std::optional<std::string> LocateUninstallHelper() = 0;
  // Runs the helper, without arguments, with administrator rights (the
  // system asks for credentials) and waits; standard output and error
  // are captured together.
  virtual platform::RunResult RunUninstallHelper(const std::string& helper) = 0;
};

// PlatformSet is the bundle. Built once before the controller exists and
// shared read-only afterwards; every member may be used from any thread.
struct PlatformSet {
  std::string name;  // "darwin" or "linux"
  // The user's support folder (help page, logs) and the folder of the
  // instance lock and the control socket.
  std::string supportRoot;
  std::string runtimeDir;
  std::shared_ptr<network::DHCP> dhcp;
  std::shared_ptr<network::LocalDNS> services;
  std::shared_ptr<network::Monitor> monitor;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<LoginItem> loginItem;
  std::shared_ptr<Dialogs> dialogs;
  // Flushes the system's DNS cache (through the privileged helper where
  // that needs root); the refresh cycle ignores the result.
  std::function<Result<void>()> flushDNSCache;
  // Reads which network the machine is on; when missing, every recovery
  // from a network alert counts as a network change.
  std::function<network::NetworkIdentity()> networkIdentity;
};

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_PLATFORM_SET_H_
