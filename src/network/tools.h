#ifndef VNTL_NETWORK_TOOLS_H_
#define VNTL_NETWORK_TOOLS_H_

#include <string>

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

}  // namespace vntl::network

#endif  // VNTL_NETWORK_TOOLS_H_
