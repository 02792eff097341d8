#include "dnsrun/socket_owner.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "common/file.h"
#include "common/hostport.h"
#include "common/quote.h"
#include "common/strings.h"
#include "platform/ip_addr.h"
#include "platform/socket_diag.h"

namespace vntl::dnsrun {

const Error ErrHeldByAnother("held by another process");

namespace {

// The kernel's socket states in its tables: an unconnected UDP socket
// reads as closed, a TCP one waiting for connections as listening.
constexpr std::string_view kUDPBound = "07";
constexpr std::string_view kTCPListen = "0A";

struct Endpoint {
  platform::IPAddr ip;
  uint16_t port = 0;
};

bool parseHex32(std::string_view hex, uint32_t& out) {
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), out, 16);
  return ec == std::errc() && end == hex.data() + hex.size();
}

// "0100007F:0035" or the 32-digit IPv6 form: the address as the kernel
// holds it in memory, printed one native 32-bit word at a time.
std::optional<Endpoint> parseTableAddress(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view addr = text.substr(0, colon);
  uint32_t port = 0;
  if (!parseHex32(text.substr(colon + 1), port) || port > 0xffff) return std::nullopt;
  if (addr.size() != 8 && addr.size() != 32) return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < addr.size() / 8; ++i) {
    uint32_t word = 0;
    if (!parseHex32(addr.substr(i * 8, 8), word)) return std::nullopt;
    std::memcpy(bytes.data() + i * 4, &word, 4);
  }
  if (addr.size() == 8) return Endpoint{platform::IPAddr::From4({bytes[0], bytes[1], bytes[2], bytes[3]}), uint16_t(port)};
  return Endpoint{platform::IPAddr::From16(bytes), uint16_t(port)};
}

// The inodes of the sockets in one table that are bound to `at` in
// `state`.
std::vector<std::string> socketsAt(const std::string& table, const Endpoint& at, std::string_view state) {
  std::vector<std::string> inodes;
  Result<std::string> text = common::ReadFile(table);
  if (!text) return inodes;
  for (const std::string& line : common::Lines(*text)) {
    std::vector<std::string> f = common::Fields(line);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    if (f.size() < 10 || f[3] != state) continue;
    std::optional<Endpoint> local = parseTableAddress(f[1]);
    if (local && local->ip == at.ip && local->port == at.port) inodes.push_back(f[9]);
  }
  return inodes;
}

// The inodes of the TCP sockets listening on `at`. The kernel's listener
// list when proc is this system's: /proc/net/tcp walks every connection of
// the namespace, which made it most of a status refresh's CPU.
std::vector<std::string> listenersAt(const std::string& proc, const Endpoint& at) {
  std::vector<std::string> inodes;
  if (proc == "/proc") {
    Result<std::vector<platform::DiagSocket>> v4 = platform::ListeningTCP(AF_INET);
    Result<std::vector<platform::DiagSocket>> v6 = platform::ListeningTCP(AF_INET6);
    if (v4 && v6) {
      for (const auto* list : {&*v4, &*v6}) {
        for (const platform::DiagSocket& s : *list) {
          if (s.ip == at.ip && s.port == at.port) inodes.push_back(std::to_string(s.inode));
        }
      }
      return inodes;
    }
  }
  inodes = socketsAt(proc + "/net/tcp", at, kTCPListen);
  for (const std::string& inode : socketsAt(proc + "/net/tcp6", at, kTCPListen)) inodes.push_back(inode);
  return inodes;
}

// The socket inodes among pid's open descriptors; empty when they cannot
// be read (another user's process, or gone).
std::set<std::string> socketsOf(pid_t pid, const std::string& proc) {
  std::set<std::string> inodes;
  const std::string dir = proc + "/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return inodes;
  while (dirent* e = ::readdir(d)) {
    char target[64];
    const std::string link = dir + "/" + e->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    std::string_view t(target, n);
    if (t.starts_with("socket:[") && t.ends_with("]")) inodes.emplace(t.substr(8, t.size() - 9));
  }
  ::closedir(d);
  return inodes;
}

}  // namespace

Result<void> ProcessHoldsListen(pid_t pid, std::string_view listen, const std::string& proc) {
  Result<common::HostPort> hp = common::SplitHostPort(listen);
  if (!hp) return FailWrap("listen address " + common::Quote(listen), hp.error());
  std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(hp->host);
  uint16_t port = 0;
  auto [end, ec] = std::from_chars(hp->port.data(), hp->port.data() + hp->port.size(), port);
  if (!ip || ec != std::errc() || end != hp->port.data() + hp->port.size()) {
    return Failf("listen address {}: not an IP address and port", common::Quote(listen));
  }
  const Endpoint at{*ip, port};
  // Both tables: an IPv6 socket may hold an IPv4 address in its mapped
  // form, and it then takes that address's traffic.
  std::vector<std::string> udp = socketsAt(proc + "/net/udp", at, kUDPBound);
  for (const std::string& inode : socketsAt(proc + "/net/udp6", at, kUDPBound)) udp.push_back(inode);
  std::vector<std::string> tcp = listenersAt(proc, at);
  if (udp.empty() && tcp.empty()) return Failf("nothing listens on {}", listen);
  const std::set<std::string> own = socketsOf(pid, proc);
  for (const auto* list : {&udp, &tcp}) {
    for (const std::string& inode : *list) {
      if (!own.contains(inode)) return FailWrap(listen, ErrHeldByAnother);
    }
  }
  if (udp.empty()) return Failf("no UDP socket on {}", listen);
  if (tcp.empty()) return Failf("no TCP listener on {}", listen);
  return {};
}

}  // namespace vntl::dnsrun
