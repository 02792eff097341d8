#include "network/linux_resolvconf.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/file.h"
#include "common/strings.h"
#include "network/linux_route.h"
#include "platform/ip_addr.h"
#include "safe/atomic_write.h"

namespace vntl::network {

namespace {

bool isNameserverLine(std::string_view line) {
  std::vector<std::string> fields = common::Fields(line);
  return !fields.empty() && fields[0] == "nameserver";
}

// The original's lines without its servers and without our marker, so a
// search domain or an option survives the change.
std::string keptLines(std::string_view original) {
  std::string kept;
  for (const std::string& line : common::Split(original, "\n")) {
    if (line.empty() || isNameserverLine(line) || line == linuxResolvConf::kMarker) continue;
    kept += line + "\n";
  }
  return kept;
}

// resolv.conf is replaced atomically; where it is itself a mount point
// (a container's bind-mounted file) nothing can be renamed over it and the
// file is rewritten in place instead.
Result<void> writeResolvConf(const std::string& path, std::string_view data) {
  Result<void> written = safe::AtomicWrite(path, data, 0644);
  if (written || written.error().Errno() != EBUSY) return written;
  return common::WriteFile(path, data, 0644);
}

std::string readOrEmpty(const std::string& path) {
  Result<std::string> text = common::ReadFile(path);
  return text ? *text : "";
}

}  // namespace

std::vector<std::string> parseResolvConfServers(std::string_view text) {
  std::vector<std::string> servers;
  for (const std::string& line : common::Split(text, "\n")) {
    std::vector<std::string> fields = common::Fields(line);
    if (fields.size() >= 2 && fields[0] == "nameserver" && platform::IPAddr::Parse(fields[1])) {
      servers.push_back(fields[1]);
    }
  }
  return servers;
}

Result<std::vector<std::string>> linuxResolvConf::ServiceNames() { return std::vector<std::string>{std::string(kService)}; }

std::vector<NetworkService> linuxResolvConf::ActiveServices() {
  return {{std::string(kService), defaultRouteInterface(tools_)}};
}

bool linuxResolvConf::ours() const {
  if (!pathExists(tools_.savedResolvConf)) return false;
  return readOrEmpty(tools_.resolvConf).starts_with(std::string(kMarker) + "\n");
}

std::vector<std::string> linuxResolvConf::ServiceServers(std::string_view) {
  if (!ours()) return {};
  return parseResolvConfServers(readOrEmpty(tools_.resolvConf));
}

std::vector<std::string> linuxResolvConf::DHCPServers(std::string_view) {
  return parseResolvConfServers(readOrEmpty(ours() ? tools_.savedResolvConf : tools_.resolvConf));
}

Result<void> linuxResolvConf::refuseLink() const {
  char target[PATH_MAX];
  ssize_t n = ::readlink(tools_.resolvConf.c_str(), target, sizeof(target) - 1);
  if (n < 0) return {};
  return Failf("resolv.conf managed by another program: {} -> {}", tools_.resolvConf, std::string_view(target, n));
}

Result<void> linuxResolvConf::SetServers(const std::string&, const std::vector<std::string>& servers) {
  if (auto link = refuseLink(); !link) return link;
  // Keep the system's file the first time, and again when another program
  // (a DHCP client) has rewritten it since: then that file is the one to
  // hand back.
  if (!ours()) {
    Result<std::string> current = common::ReadFile(tools_.resolvConf);
    if (!current && current.error().Errno() != ENOENT) return std::unexpected(current.error());
    if (auto kept = safe::AtomicWrite(tools_.savedResolvConf, current ? *current : "", 0644); !kept) return kept;
  }
  Result<std::string> original = common::ReadFile(tools_.savedResolvConf);
  if (!original) return std::unexpected(original.error());
  std::string text = std::string(kMarker) + "\n";
  for (const std::string& server : servers) text += "nameserver " + server + "\n";
  text += keptLines(*original);
  return writeResolvConf(tools_.resolvConf, text);
}

Result<void> linuxResolvConf::RestoreDHCP(const std::string&) {
  if (auto link = refuseLink(); !link) return link;
  if (!pathExists(tools_.savedResolvConf)) return {};
  if (ours()) {
    Result<std::string> original = common::ReadFile(tools_.savedResolvConf);
    if (!original) return std::unexpected(original.error());
    if (auto back = writeResolvConf(tools_.resolvConf, *original); !back) return back;
  }
  if (::unlink(tools_.savedResolvConf.c_str()) != 0 && errno != ENOENT) {
    return Fail(Error::Sys("remove", tools_.savedResolvConf, errno));
  }
  return {};
}

}  // namespace vntl::network
