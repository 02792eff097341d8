#include "platformset/linux.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "common/path.h"
#include "network/linux_detect.h"
#include "network/linux_monitor.h"
#include "network/linux_system_dns.h"

namespace vntl::platformset {

namespace {

// An environment folder counts only when absolute; a relative one would
// move with the working directory.
std::string absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

std::string home() {
  const char* value = std::getenv("HOME");
  if (value != nullptr && *value != '\0') return value;
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

}  // namespace

std::string LinuxSupportRoot() {
  std::string state = absoluteEnv("XDG_STATE_HOME");
  if (state.empty()) state = common::Join({home(), ".local", "state"});
  return common::Join({state, "vantrel"});
}

std::string LinuxRuntimeDir() {
  std::string runtime = absoluteEnv("XDG_RUNTIME_DIR");
  if (runtime.empty()) return common::Join({LinuxSupportRoot(), "run"});
  return common::Join({runtime, "vantrel"});
}

PlatformSet Linux(const network::LinuxTools& tools, std::shared_ptr<Opener> opener,
                  std::shared_ptr<LoginItem> loginItem, std::shared_ptr<Dialogs> dialogs) {
  std::shared_ptr<network::LinuxBackend> backend = network::DetectLinuxBackend(tools);
  PlatformSet set;
  set.name = "linux";
  set.supportRoot = LinuxSupportRoot();
  set.runtimeDir = LinuxRuntimeDir();
  set.dhcp = std::make_shared<network::linuxDHCP>(tools, backend);
  set.services = std::make_shared<network::linuxLocalDNS>(backend);
  set.monitor = std::make_shared<network::linuxMonitor>(tools, backend->Name() == "networkmanager");
  set.opener = std::move(opener);
  set.loginItem = std::move(loginItem);
  set.dialogs = std::move(dialogs);
  set.flushDNSCache = [tools] { return network::linuxFlushSystemDNSCache(tools); };
  return set;
}

}  // namespace vntl::platformset
