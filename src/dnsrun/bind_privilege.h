#ifndef VNTL_DNSRUN_BIND_PRIVILEGE_H_
#define VNTL_DNSRUN_BIND_PRIVILEGE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Whether the DNS server executable may listen where the brand says, on
// Linux, where ports below the unprivileged start (port 53 among them) need
// cap_net_bind_service. The package and scripts/run give the executable
// exactly that file capability; when it is missing the server would fail
// without a word, so the controller shows this problem in its status.
namespace vntl::dnsrun {

// BindPrivilegeProblem returns the one-line reason why `binary` cannot
// listen on `listen` (vntl_config.listen: "host:port", or without a port
// meaning 53), or nullopt when it can: the agent runs as root, the port is
// not privileged (net.ipv4.ip_unprivileged_port_start, 1024 when it cannot
// be read), or the binary's file capability holds net_bind_service in its
// permitted set. The reason reads:
//   "vantrel-dns: cannot bind port 53: missing the net_bind_service
//    capability (reinstall vantrel to give it back)"
// with the binary's file name and the port. Safe from any thread.
std::optional<std::string> BindPrivilegeProblem(const std::string& binary, std::string_view listen);

// The same with the effective user id and the first unprivileged port given.
std::optional<std::string> bindPrivilegeProblemFor(const std::string& binary, std::string_view listen, uid_t euid,
                                                   int unprivilegedStart);

// ListenPort is the port of `listen`, or 53 when it names none or an
// unreadable one.
int ListenPort(std::string_view listen);

// HasBindCapability tells whether the file capability of `binary` holds
// net_bind_service in its permitted set.
bool HasBindCapability(const std::string& binary);

}  // namespace vntl::dnsrun

#endif  // VNTL_DNSRUN_BIND_PRIVILEGE_H_
