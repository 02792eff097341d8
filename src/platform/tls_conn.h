#ifndef VNTL_PLATFORM_TLS_CONN_H_
#define VNTL_PLATFORM_TLS_CONN_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "common/unique_fd.h"

struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;

namespace vntl::platform {

struct TlsClientConfig {
  // PEM file of trusted roots; empty means the system's trusted roots
  // (which honour SSL_CERT_FILE and SSL_CERT_DIR).
  std::string caFile;
};

// TlsClientContext holds the trust store and protocol settings (TLS 1.2 or
// newer, peer verification on). It never changes after New and may be
// shared by any number of threads and connections.
class TlsClientContext {
 public:
  // Fails with "load trusted certificates: <reason>".
  static Result<std::shared_ptr<const TlsClientContext>> New(const TlsClientConfig& config);
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  ssl_ctx_st* raw() const { return ctx_; }

 private:
  explicit TlsClientContext(ssl_ctx_st* ctx) : ctx_(ctx) {}
  ssl_ctx_st* ctx_;
};

// TlsSession is a session kept from an earlier connection, offered again to
// the same server so that a new connection skips the full handshake. Null
// means none. Immutable once made; may be shared.
using TlsSession = std::shared_ptr<ssl_session_st>;

// TlsConn is one client connection over TCP with TLS. Move-only; one thread
// at a time may use a connection. The destructor closes it.
class TlsConn {
 public:
  // Dial connects to addr, an IP literal and port ("192.0.2.1:853",
  // "[2001:db8::1]:853"), and completes the handshake, checking the
  // certificate chain against the context's roots and the certificate
  // against server_name: a host name is matched against the certificate's
  // names and sent as SNI; an IP literal is matched against its IP
  // addresses and not sent. Errors read "dial tcp ADDR: <reason>" or
  // "tls handshake ADDR: <reason>"; a passed deadline gives "i/o timeout".
  // A session from an earlier connection to the same address and server
  // name is offered for resumption; the server may decline it.
  static Result<TlsConn> Dial(std::shared_ptr<const TlsClientContext> ctx, std::string_view addr,
                              std::string_view server_name, Deadline deadline, const TlsSession& resume = nullptr);

  TlsConn(TlsConn&& other) noexcept;
  TlsConn& operator=(TlsConn&& other) noexcept;
  ~TlsConn();

  // Writes all of data. Errors read "write tcp ADDR: <reason>".
  Result<void> Write(std::string_view data, Deadline deadline);
  // Reads exactly n bytes. Errors read "read tcp ADDR: <reason>"; a
  // connection closed early gives "EOF".
  Result<std::string> ReadFull(size_t n, Deadline deadline);
  // Appends whatever the connection holds now to out without waiting;
  // returns the number of bytes added, 0 when nothing is ready yet. Errors
  // as ReadFull.
  Result<size_t> ReadAvailable(std::string* out);

  // The socket, for waiting on it with poll.
  int fd() const { return fd_.get(); }
  // The session to offer on the next connection, or null when this one
  // has none that can be resumed.
  TlsSession Session() const;
  // Whether the handshake resumed an earlier session.
  bool Resumed() const;

 private:
  TlsConn(std::shared_ptr<const TlsClientContext> ctx, std::string addr, common::UniqueFd fd, ssl_st* ssl)
      : ctx_(std::move(ctx)), addr_(std::move(addr)), fd_(std::move(fd)), ssl_(ssl) {}
  void Close();

  std::shared_ptr<const TlsClientContext> ctx_;
  std::string addr_;
  common::UniqueFd fd_;
  ssl_st* ssl_ = nullptr;
};

// BlockSigpipeOnThisThread blocks SIGPIPE on the calling thread for the
// rest of its life, so that the connection calls made on it no longer mask
// the signal around each call (four system calls every time). For threads
// that do nothing but network I/O: a SIGPIPE such a thread raises stays
// pending on it, harmlessly.
void BlockSigpipeOnThisThread();

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_TLS_CONN_H_
