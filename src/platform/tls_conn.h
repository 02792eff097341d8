#ifndef VNTL_PLATFORM_TLS_CONN_H_
#define VNTL_PLATFORM_TLS_CONN_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/unique_fd.h"

struct ssl_ctx_st;
struct ssl_st;

namespace vntl::platform {

// Every blocking step of a connection ends at one deadline, so a single
// timeout covers connect, handshake, write and read together.
using Deadline = std::chrono::steady_clock::time_point;

struct TlsClientConfig {
  // PEM file of trusted roots; empty means the system's trusted roots
  // (which honour SSL_CERT_FILE and SSL_CERT_DIR).
  std::string ca_file;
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
  static Result<TlsConn> Dial(std::shared_ptr<const TlsClientContext> ctx, std::string_view addr,
                              std::string_view server_name, Deadline deadline);

  TlsConn(TlsConn&& other) noexcept;
  TlsConn& operator=(TlsConn&& other) noexcept;
  ~TlsConn();

  // Writes all of data. Errors read "write tcp ADDR: <reason>".
  Result<void> Write(std::string_view data, Deadline deadline);
  // Reads exactly n bytes. Errors read "read tcp ADDR: <reason>"; a
  // connection closed early gives "EOF".
  Result<std::string> ReadFull(size_t n, Deadline deadline);

 private:
  TlsConn(std::shared_ptr<const TlsClientContext> ctx, std::string addr, common::UniqueFd fd, ssl_st* ssl)
      : ctx_(std::move(ctx)), addr_(std::move(addr)), fd_(std::move(fd)), ssl_(ssl) {}
  void Close();

  std::shared_ptr<const TlsClientContext> ctx_;
  std::string addr_;
  common::UniqueFd fd_;
  ssl_st* ssl_ = nullptr;
};

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_TLS_CONN_H_
