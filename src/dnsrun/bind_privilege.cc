/*
 * Decides whether the DNS server executable can bind its listen port on Linux. ListenPort takes
 * the port from the configured listen address, and UnprivilegedPortStart reads the kernel's
 * threshold. bindPrivilegeProblemFor combines the effective user id, that threshold and the file
 * capability found by HasBindCapability into an optional message. BindPrivilegeProblem fills in
 * the calling process's euid and the kernel value, while the longer form takes both as parameters,
 * which is what the tests drive.
 */
#include "dnsrun/bind_privilege.h"

#include <sys/capability.h>
#include <unistd.h>

#include <charconv>

#include <fmt/format.h>

#include "common/file.h"
#include "common/hostport.h"
#include "common/path.h"
#include "common/strings.h"

namespace vntl::dnsrun {

namespace {

constexpr int kDNSPort = 53;

// The kernel's first port a process without the capability may bind.
int UnprivilegedPortStart() {
  auto text = common::ReadFile("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  if (!text) return 1024;
  std::string_view v = common::TrimSpace(*text);
  int port = 0;
  // The file ends in a newline, which TrimSpace removes; any leftover text or an unparsable number
  // gives 1024, as an unreadable file does.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
  return ec == std::errc() && end == v.data() + v.size() ? port : 1024;
}

}  // namespace

int ListenPort(std::string_view listen) {
  Result<common::HostPort> hp = common::SplitHostPort(common::TrimSpace(listen));
  if (!hp) return kDNSPort;
  int port = 0;
  const std::string& p = hp->port;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
  if (ec != std::errc() || end != p.data() + p.size() || port <= 0 || port > 65535) return kDNSPort;
  return port;
}

bool HasBindCapability(const std::string& binary) {
  cap_t caps = cap_get_file(binary.c_str());
  if (caps == nullptr) return false;  // no capability at all, or no such file
  cap_flag_value_t held = CAP_CLEAR;
  const bool ok = cap_get_flag(caps, CAP_NET_BIND_SERVICE, CAP_PERMITTED, &held) == 0;
  cap_free(caps);
  return ok && held == CAP_SET;
}

std::optional<std::string> bindPrivilegeProblemFor(const std::string& binary, std::string_view listen, uid_t euid,
                                                   int unprivilegedStart) {
  const int port = ListenPort(listen);
  // The checks that need no file come first, so the binary's capability is read only for a
  // non-root user on a privileged port. For example, port 53 with a start of 53 needs nothing.
  if (euid == 0 || port >= unprivilegedStart || HasBindCapability(binary)) return std::nullopt;
  return fmt::format(
      "{}: cannot bind port {}: missing the net_bind_service capability (reinstall vantrel to give it back)",
      common::Base(binary), port);
}

std::optional<std::string> BindPrivilegeProblem(const std::string& binary, std::string_view listen) {
  return bindPrivilegeProblemFor(binary, listen, ::geteuid(), UnprivilegedPortStart());
}

}  // namespace vntl::dnsrun
