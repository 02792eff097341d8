#ifndef VNTL_DNSWRAPPER_LISTEN_H_
#define VNTL_DNSWRAPPER_LISTEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/unique_fd.h"
#include "platform/ip_addr.h"

// Where the server listens, and the sockets the wrapper binds there itself
// before it gives up the port-53 capability. The address comes from the
// rendered configuration the agent wrote: one line of it names it for the
// wrapper, so the server's command line stays "-conf PATH" and the agent
// and the server still share nothing but that file.
namespace vntl::dnswrapper {

// The line that names the listen address, as the brand's templates write
// it: `-- listen: "127.0.0.1:53"` (the value through luaq, so it is one
// double-quoted line of printable text).
inline constexpr std::string_view kListenLinePrefix = "-- listen: ";

// ReadListenLine returns the value of the first listen line of a
// configuration text, without its quotes. Errors: "names no listen
// address" when no line starts with the prefix; "listen line is not one
// quoted address" when the rest is not a plain "..." text (no backslash
// escapes, nothing after the closing quote).
Result<std::string> ReadListenLine(std::string_view conf);

// A loopback address and port the wrapper may bind.
struct ListenAddr {
  platform::IPAddr ip;
  uint16_t port = 0;
};

// ParseListenAddr accepts "IP:PORT" or "[IPv6]:PORT" with a loopback IP
// (127.0.0.0/8, ::1) and port 53 or an unprivileged port (1024 and up).
// The wrapper's capability is for the DNS port alone: another privileged
// port, or any address that is not loopback, is refused. Errors: the
// split error; "listen address %q is not an IP address"; "listen address
// %s is not a loopback address"; "listen port %q is not a port";
// "listen port %d is neither 53 nor unprivileged".
Result<ListenAddr> ParseListenAddr(std::string_view listen);

// The two sockets the server answers on: UDP bound, TCP bound and
// listening. Inheritable (no close-on-exec), since they are handed to the
// server across exec.
struct ListenSockets {
  common::UniqueFd udp;
  common::UniqueFd tcp;
};

// BindListenSockets binds both sockets to exactly `addr` (an IPv6 socket
// takes no IPv4 traffic). UDP gets no address reuse, so no other socket
// can share the address with it. Errors: "bind udp 127.0.0.1:53: address
// already in use" and the like, naming the call that failed.
Result<ListenSockets> BindListenSockets(const ListenAddr& addr);

}  // namespace vntl::dnswrapper

#endif  // VNTL_DNSWRAPPER_LISTEN_H_
