#ifndef VNTL_DNSCACHE_CLIENT_H_
#define VNTL_DNSCACHE_CLIENT_H_

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "dnsmsg/message.h"

namespace vntl::dnscache {

// Largest plain DNS response accepted; a bigger datagram is refused.
inline constexpr size_t kUDPReceiveBuffer = 1232;

// UDPClient sends queries over plain UDP. Each exchange uses a socket of
// its own, connected to the server asked, so only datagrams from that
// address and port arrive; among them only one carrying the query's ID is
// taken, others are ignored until the timeout. Immutable and safe to share.
class UDPClient {
 public:
  explicit UDPClient(Duration timeout) : timeout_(timeout) {}

  // addr is an IP literal and port. Errors read "dial udp ADDR: ...",
  // "write udp ADDR: ...", "read udp ADDR: i/o timeout", "read udp ADDR:
  // response larger than 1232 bytes" or the decoder's error.
  Result<dnsmsg::Message> Exchange(const dnsmsg::Message& query, std::string_view addr) const;

  Duration timeout() const { return timeout_; }

 private:
  Duration timeout_;
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_CLIENT_H_
