#ifndef VNTL_PLATFORMSET_LINUX_H_
#define VNTL_PLATFORMSET_LINUX_H_

#include <memory>
#include <string>

#include "platform/linux_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// Linux assembles the Linux set over `tools`. The system DNS backend is
// detected now (NetworkManager, systemd-resolved or /etc/resolv.conf) and
// serves LinuxDHCP and LinuxLocalDNS; the monitor is LinuxMonitor, asking
// NetworkManager about Wi-Fi when that backend was found; the cache flush
// goes through the privileged helper and falls back to flushing without
// it. The desktop members (the opener, the login item and the dialogs)
// are built elsewhere and passed in as they are; any of them may be null
// until they exist. supportRoot and runtimeDir are the Linux folders of
// layout::SupportRoot and layout::RuntimeRoot, read from the environment now.
// Call once at start; the result may then be shared by every thread.
PlatformSet Linux(const platform::LinuxTools& tools, std::shared_ptr<Opener> opener,
                  std::shared_ptr<LoginItem> loginItem, std::shared_ptr<Dialogs> dialogs);


}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_LINUX_H_
