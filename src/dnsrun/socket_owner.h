#ifndef VNTL_DNSRUN_SOCKET_OWNER_H_
#define VNTL_DNSRUN_SOCKET_OWNER_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

// Whether a process itself holds the sockets of the listen address, read
// from the kernel's socket tables of this network namespace
// (/proc/net/udp, udp6, tcp, tcp6) and the process's descriptors
// (/proc/PID/fd, readable for the process's own user). Another program
// that bound the address first would receive the machine's DNS; this is
// how the agent tells its own server apart from it.
namespace vntl::dnsrun {

// ProcessHoldsListen succeeds when every UDP socket bound to exactly
// `listen` ("127.0.0.1:53", "[::1]:53") and every TCP socket listening
// there belongs to `pid`, and there is at least one of each. `proc` is the
// proc file system's mount point. Errors: "listen address %q: <split or
// parse error>"; "nothing listens on LISTEN" (neither kind is bound);
// "no UDP socket on LISTEN" / "no TCP listener on LISTEN"; "LISTEN: " around
// ErrHeldByAnother (a socket there is not among pid's, or pid's
// descriptors cannot be read). With pid 0, which owns nothing, it tells
// whether anything at all holds the address. Safe from any thread.
// "held by another process": another program, or another user's server,
// has the listen address, and would get the machine's DNS.
extern const Error ErrHeldByAnother;

Result<void> ProcessHoldsListen(pid_t pid, std::string_view listen, const std::string& proc = "/proc");

}  // namespace vntl::dnsrun

#endif  // VNTL_DNSRUN_SOCKET_OWNER_H_
