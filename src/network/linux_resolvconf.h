#ifndef VNTL_NETWORK_LINUX_RESOLVCONF_H_
#define VNTL_NETWORK_LINUX_RESOLVCONF_H_

#include <string>
#include <string_view>
#include <vector>

#include "network/linux_backend.h"
#include "network/linux_tools.h"

namespace vntl::network {

// linuxResolvConf keeps DNS in /etc/resolv.conf alone, for machines that
// run neither NetworkManager nor systemd-resolved. The file is the one
// service, "resolv.conf". The first change keeps the file's bytes in
// tools.savedResolvConf and marks the new file as ours with its first
// line; restoring puts the kept bytes back and drops the copy. A
// resolv.conf that is a symbolic link belongs to another program and is
// never written. Holds only its tool table.
class linuxResolvConf final : public LinuxBackend {
 public:
  static constexpr std::string_view kService = "resolv.conf";
  // The first line of every file this backend writes.
  static constexpr std::string_view kMarker = "# Set by Vantrel; the previous file returns when DNS is handed back.";

  explicit linuxResolvConf(LinuxTools tools) : tools_(std::move(tools)) {}

  std::string_view Name() const override { return "resolvconf"; }
  Result<std::vector<std::string>> ServiceNames() override;
  // The one service, on the interface of the default route ("" without).
  std::vector<NetworkService> ActiveServices() override;
  // The file's servers while it is ours; empty while it is the system's.
  std::vector<std::string> ServiceServers(std::string_view service) override;
  // The servers of the system's own file: the kept copy while ours is in
  // place, else the file itself. The interface plays no part.
  std::vector<std::string> DHCPServers(std::string_view iface) override;
  // Fails with "resolv.conf managed by another program: PATH -> TARGET"
  // for a link, or with the file-system error of reading or writing.
  Result<void> SetServers(const std::string& service, const std::vector<std::string>& servers) override;
  // Puts the kept bytes back; nothing to do when there is no copy, or when
  // another program has rewritten the file since (its file stays).
  Result<void> RestoreDHCP(const std::string& service) override;

 private:
  Result<void> refuseLink() const;
  bool ours() const;

  const LinuxTools tools_;
};

// The addresses of the "nameserver" lines of a resolv.conf text, in order.
std::vector<std::string> parseResolvConfServers(std::string_view text);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_RESOLVCONF_H_
