#ifndef VNTL_NETWORK_LINUX_DETECT_H_
#define VNTL_NETWORK_LINUX_DETECT_H_

#include <memory>

#include "common/error.h"
#include "network/linux_backend.h"
#include "platform/linux_tools.h"

namespace vntl::network {

// The backend of the setup this machine runs: NetworkManager when it runs
// (it feeds systemd-resolved itself where both run), else systemd-resolved
// when its socket exists, else /etc/resolv.conf. Decided once, at start.
std::shared_ptr<LinuxBackend> DetectLinuxBackend(const platform::LinuxTools& tools);

// Empties the cache of the resolver in use: systemd-resolved's when it
// runs ("resolvectl flush-caches"), then nscd's hosts table when nscd is
// installed ("nscd -i hosts"). With neither there is nothing to flush and
// it succeeds. Returns the first failure; both steps always run.
Result<void> linuxFlushResolverCache(const platform::LinuxTools& tools);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_DETECT_H_
