#ifndef VNTL_NETWORK_TOOLS_H_
#define VNTL_NETWORK_TOOLS_H_

#include <chrono>
#include <string>
#include <vector>

#include "common/time.h"
#include "platform/process.h"

namespace vntl::network {

// Tools names the system programs the darwin implementations run and the
// runner that starts them. Default() takes the fixed paths from the
// obfuscated constants; the tools without one are bare names looked up in
// the executable search path. Tests point the fields at the simulated Mac.
// A value, immutable once built; copies may be used from any thread.
struct Tools {
  std::string networkConfig;  // the network configuration tool
  std::string ipconfig = "ipconfig";
  std::string ifconfig = "ifconfig";
  std::string route = "route";
  std::string defaults = "defaults";
  std::string sudo = "sudo";
  std::string privilegedHelper;  // installed path of vntl-privileged-helper
  std::string cacheFlush;        // the unelevated flush's cache-flush tool
  std::string signal;            // and its signal-sending tool
  platform::CommandRunner runner;

  // The installed system's tools and the real process runner.
  static const Tools& Default();
};

// How long one run of a system tool may take before it is killed. The
// tools answer in well under a second; a hung one must not hold a refresh,
// a heartbeat or the escape for good.
inline constexpr Duration kToolTimeout = std::chrono::seconds(10);
// A change runs sudo and the privileged helper, which lists the services
// and then runs one tool, each within its own limit of 10 seconds.
inline constexpr Duration kHelperTimeout = std::chrono::seconds(30);

// runOut runs `program` with `args` (a bare name is looked up in the search
// path), waits for it and returns everything it wrote to standard output
// and standard error, interleaved as written. A program that cannot start,
// exits non-zero or runs past kToolTimeout is not an error: whatever text
// was collected, possibly none, is returned. Any thread may call it.
std::string runOut(const Tools& tools, const std::string& program, const std::vector<std::string>& args);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_TOOLS_H_
