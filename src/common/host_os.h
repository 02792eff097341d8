#ifndef VNTL_COMMON_HOST_OS_H_
#define VNTL_COMMON_HOST_OS_H_

#include <string_view>

namespace vntl::common {

// The operating systems the product knows. The logic for each is built
// everywhere (the macOS one is tested against the simulated Mac); HostOS
// says which one the running program serves.
enum class OS { kDarwin, kLinux };

constexpr OS HostOS() {
#if defined(__APPLE__)
  return OS::kDarwin;
#else
  return OS::kLinux;
#endif
}

// "darwin" or "linux": the names brand.yaml uses for path sets and in
// tray.platforms.
constexpr std::string_view OSName(OS os) { return os == OS::kDarwin ? "darwin" : "linux"; }

}  // namespace vntl::common

#endif  // VNTL_COMMON_HOST_OS_H_
