#ifndef VNTL_NETWORK_LINUX_RESOLVCONF_H_
#define VNTL_NETWORK_LINUX_RESOLVCONF_H_

#include <string>
#include <string_view>
#include <vector>

#include "network/linux_backend.h"
#include "network/linux_servers.h"
#include "platform/linux_tools.h"

namespace vntl::network {

// LinuxResolvConf keeps DNS in /etc/resolv.conf alone, for machines that
// run neither NetworkManager nor systemd-resolved. The file is the one
// service, "resolv.conf", so its original is kept once, in
// tools.savedResolvConf. Every file this backend writes starts with
// kMarker; a change keeps the current file as the original only when it
// is not one of ours, so however many agents (users) change it, the kept
// copy is always the system's file. Changes and restores hold an exclusive
// lock (tools.savedResolvConf + ".lock") for their whole run, so two
// helpers never interleave. Restoring puts the kept bytes back and drops
// the copy. At most kMaxNameservers are written, the network's own
// resolver among them, and glibc is told to try the next one after a
// second (kOptions). A resolv.conf that is a symbolic link belongs to
// another program and is never written. Holds only its tool table.
class LinuxResolvConf final : public LinuxBackend {
 public:
  static constexpr std::string_view kService = "resolv.conf";
  // The first line of every file this backend writes.
  static constexpr std::string_view kMarker = "# Set by Vantrel; the previous file returns when DNS is handed back.";
  // The last line of every file this backend writes.
  static constexpr std::string_view kOptions = "options timeout:1";

  explicit LinuxResolvConf(platform::LinuxTools tools) : tools_(std::move(tools)) {}

  Result<std::vector<std::string>> ListAllServices() override;
  // The one service, on the interface of the default route ("" without).
  std::vector<NetworkService> ListActiveServices() override;
  // The file's servers while it is ours; empty while it is the system's.
  std::vector<std::string> SystemDNSServers(std::string_view service) override;
  // The servers of the system's own file: the kept copy while ours is in
  // place, else the file itself. The interface plays no part.
  std::vector<std::string> DHCPServers(std::string_view iface) override;
  // The same: what the system's file names is what the network handed out.
  std::vector<std::string> NetworkServers(std::string_view service) override { return DHCPServers(service); }
  // The servers of the file as it is.
  std::vector<std::string> HeldServers(std::string_view service) override;
  // fitNameservers: glibc reads three.
  std::vector<std::string> FitServers(const std::vector<std::string>& servers,
                                      const std::vector<std::string>& network) const override;
  // Writes FitServers(servers, the network's servers), the original's
  // other lines kept. Fails with "resolv.conf managed by another program:
  // PATH -> TARGET" for a link, or with the file-system error of reading,
  // locking or writing.
  Result<void> SetSystemDNSServers(const std::string& service, const std::vector<std::string>& servers) override;
  // Puts the kept bytes back while our file is in place; when another
  // program has rewritten the file since, its file stays and the stale copy
  // goes. Fails with "resolv.conf original is lost: PATH is missing" when
  // our file is in place without a kept copy (nothing is written then).
  Result<void> RestoreDHCPDNS(const std::string& service) override;

 private:
  Result<void> refuseLink() const;
  bool ours() const;

  const platform::LinuxTools tools_;
};

// The addresses of the "nameserver" lines of a resolv.conf text, in order
// (an IPv6 one with its zone, "fe80::1%eth0", as glibc reads it).
std::vector<std::string> parseResolvConfServers(std::string_view text);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_RESOLVCONF_H_
