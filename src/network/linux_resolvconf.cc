#include "network/linux_resolvconf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/file.h"
#include "common/path.h"
#include "common/unique_fd.h"
#include "common/strings.h"
#include "network/linux_route.h"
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
    if (line.empty() || isNameserverLine(line) || line == LinuxResolvConf::kMarker || line == LinuxResolvConf::kOptions) continue;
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

bool marked(std::string_view text) { return text.starts_with(std::string(LinuxResolvConf::kMarker) + "\n"); }

// An exclusive lock beside the kept copy, held for a whole change: the
// helpers of two agents run at once, and a restore between another
// helper's save and its write would otherwise leave our file with no
// original behind it.
class ChangeLock {
 public:
  static Result<ChangeLock> Take(const std::string& saved) {
    if (auto dir = common::MkdirAll(common::Dir(saved), 0755); !dir) return std::unexpected(dir.error());
    const std::string path = saved + ".lock";
    common::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return Fail(Error::Sys("open", path, errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return Fail(Error::Sys("lock", path, errno));
    }
    return ChangeLock(std::move(fd));
  }

 private:
  explicit ChangeLock(common::UniqueFd fd) : fd_(std::move(fd)) {}
  common::UniqueFd fd_;  // closing it lets go
};

}  // namespace

std::vector<std::string> parseResolvConfServers(std::string_view text) {
  std::vector<std::string> servers;
  for (const std::string& line : common::Split(text, "\n")) {
    std::vector<std::string> fields = common::Fields(line);
    if (fields.size() >= 2 && fields[0] == "nameserver" && canonicalServer(fields[1])) {
      servers.push_back(fields[1]);
    }
  }
  return servers;
}

Result<std::vector<std::string>> LinuxResolvConf::ListAllServices() {
  return std::vector<std::string>{std::string(kService)};
}

std::vector<NetworkService> LinuxResolvConf::ListActiveServices() {
  return {{std::string(kService), defaultRouteInterface(tools_)}};
}

bool LinuxResolvConf::ours() const { return marked(readOrEmpty(tools_.resolvConf)); }

std::vector<std::string> LinuxResolvConf::SystemDNSServers(std::string_view) {
  if (!ours()) return {};
  return parseResolvConfServers(readOrEmpty(tools_.resolvConf));
}

std::vector<std::string> LinuxResolvConf::DHCPServers(std::string_view) {
  return parseResolvConfServers(readOrEmpty(ours() ? tools_.savedResolvConf : tools_.resolvConf));
}

std::vector<std::string> LinuxResolvConf::HeldServers(std::string_view) {
  return parseResolvConfServers(readOrEmpty(tools_.resolvConf));
}

std::vector<std::string> LinuxResolvConf::FitServers(const std::vector<std::string>& servers,
                                                     const std::vector<std::string>& network) const {
  return fitNameservers(servers, network);
}

Result<void> LinuxResolvConf::refuseLink() const {
  char target[PATH_MAX];
  ssize_t n = ::readlink(tools_.resolvConf.c_str(), target, sizeof(target) - 1);
  if (n < 0) return {};
  return Failf("resolv.conf managed by another program: {} -> {}", tools_.resolvConf, std::string_view(target, n));
}

Result<void> LinuxResolvConf::SetSystemDNSServers(const std::string&, const std::vector<std::string>& servers) {
  if (auto link = refuseLink(); !link) return link;
  Result<ChangeLock> lock = ChangeLock::Take(tools_.savedResolvConf);
  if (!lock) return std::unexpected(lock.error());
  Result<std::string> current = common::ReadFile(tools_.resolvConf);
  if (!current && current.error().Errno() != ENOENT) return std::unexpected(current.error());
  const std::string now = current ? *current : "";
  // The system's file is kept the first time, and again when another
  // program (a DHCP client) has rewritten it since: then that file is the
  // one to hand back. A file of ours is never kept as the original.
  std::string original = now;
  if (!marked(now)) {
    if (auto kept = safe::AtomicWrite(tools_.savedResolvConf, now, 0644); !kept) return kept;
  } else if (Result<std::string> saved = common::ReadFile(tools_.savedResolvConf); saved) {
    original = *saved;
  }
  std::string text = std::string(kMarker) + "\n";
  for (const std::string& server : FitServers(servers, parseResolvConfServers(original))) {
    text += "nameserver " + server + "\n";
  }
  text += keptLines(original);
  // glibc waits 5 s for a silent server before it asks the next one. The
  // local server answers in well under a millisecond when it is well, so
  // after a second the network's own resolver is asked instead; last, so
  // that it wins over the original's own options.
  text += std::string(kOptions) + "\n";
  return writeResolvConf(tools_.resolvConf, text);
}

Result<void> LinuxResolvConf::RestoreDHCPDNS(const std::string&) {
  if (auto link = refuseLink(); !link) return link;
  Result<ChangeLock> lock = ChangeLock::Take(tools_.savedResolvConf);
  if (!lock) return std::unexpected(lock.error());
  if (ours()) {
    Result<std::string> original = common::ReadFile(tools_.savedResolvConf);
    if (!original && original.error().Errno() == ENOENT) {
      return Failf("resolv.conf original is lost: {} is missing", tools_.savedResolvConf);
    }
    if (!original) return std::unexpected(original.error());
    if (auto back = writeResolvConf(tools_.resolvConf, *original); !back) return back;
  }
  if (::unlink(tools_.savedResolvConf.c_str()) != 0 && errno != ENOENT) {
    return Fail(Error::Sys("remove", tools_.savedResolvConf, errno));
  }
  return {};
}

}  // namespace vntl::network
