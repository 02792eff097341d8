#include "safe/rebind.h"

namespace vntl::safe {

bool IsRebindIP(const platform::IPAddr& ip) {
  return !ip.IsValid() || ip.IsLoopback() || ip.IsLinkLocalUnicast() || ip.IsLinkLocalMulticast() ||
         ip.IsUnspecified() || ip.IsMulticast() || ip.IsPrivate() ||
         ip.In4({100, 64, 0, 0}, 10) ||  // shared address space (carrier-grade NAT)
         ip.In4({198, 18, 0, 0}, 15);    // benchmarking
}

}  // namespace vntl::safe
