#ifndef VNTL_NETWORK_HELPER_RUN_H_
#define VNTL_NETWORK_HELPER_RUN_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "platform/process.h"

// The agent's side of the privileged helper, shared by every system: the
// same checks the helper applies itself, then one run through
// non-interactive sudo.
namespace vntl::network {

// How long a change through the helper may take: sudo and the helper,
// which lists the services and then runs one tool, each within its own
// limit of kToolTimeout.
inline constexpr Duration kHelperTimeout = std::chrono::seconds(30);

// Runs "sudo -n HELPER ARGS..." (no shell) and waits, within
// kHelperTimeout. Fails with the file-status error of the helper's path
// (nothing is run) or with the run's error ("exit status 1", ...); the exit
// status is all the agent learns.
Result<void> RunPrivilegedHelper(const std::string& sudo, const std::string& helper,
                                 const platform::CommandRunner& runner, const std::vector<std::string>& args);

// The same, telling sudo's own refusal apart: sudo runs in the C locale
// with its standard error read, and when it refused to start the helper
// for this user (no rule lets the user run it without a password), the
// error is "sudo refused the privileged helper: " around ErrNotPermitted.
// Other failures read as above.
Result<void> RunPrivilegedHelperTellingRefusal(const std::string& sudo, const std::string& helper,
                                               const platform::CommandRunner& runner,
                                               const std::vector<std::string>& args);

// Whether sudo's standard error says it refused the user, rather than that
// the helper it ran failed (whose messages never start with "sudo: ").
bool sudoRefused(std::string_view stderrText);

// The helper's arguments for setting a service's servers, or for handing it
// back to DHCP. Errors: "invalid network service name"; the address check's
// error unchanged.
Result<std::vector<std::string>> SetServersArgs(std::string_view service, const std::vector<std::string>& servers);
Result<std::vector<std::string>> RestoreDHCPArgs(std::string_view service);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_HELPER_RUN_H_
