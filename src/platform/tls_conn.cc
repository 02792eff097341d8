#include "platform/tls_conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ip_addr.h"
#include "platform/sock_addr.h"
#include "platform/tcp_dial.h"

namespace vntl::platform {

namespace {

// A failure reason plus the operation it belongs to, joined by the caller
// into "op ADDR: reason".
using Reason = std::unexpected<std::string>;
template <typename T>
using Step = std::expected<T, std::string>;

// Set on threads that keep SIGPIPE blocked for good.
thread_local bool sigpipeBlocked = false;

// Writes to a socket whose peer has gone raise SIGPIPE, which would end the
// process. The signal is blocked on this thread around TLS calls and a
// SIGPIPE they raise is taken off the thread again before unblocking;
// nothing to do on a thread that keeps it blocked.
class SigpipeGuard {
 public:
  SigpipeGuard() : active_(!sigpipeBlocked) {
    if (!active_) return;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (!active_) return;
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      struct timespec zero = {0, 0};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  const bool active_;
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

Step<common::UniqueFd> Connect(std::string_view addr, Deadline deadline) {
  Result<SockAddr> sa = ParseSockAddr(addr);
  if (!sa) return Reason(sa.error().message());
  Result<common::UniqueFd> fd = DialTCP(*sa, deadline);
  if (!fd) return Reason(fd.error().message());
  int one = 1;
  setsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::move(*fd);
}

std::string SslReason(SSL* ssl, int code, int saved_errno) {
  if (code == SSL_ERROR_ZERO_RETURN) return "EOF";
  unsigned long e = ERR_peek_error();
  if (code == SSL_ERROR_SYSCALL && e == 0) return saved_errno == 0 ? "EOF" : ErrnoText(saved_errno);
  long verify = SSL_get_verify_result(ssl);
  if (ERR_GET_REASON(e) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  }
  if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return "EOF";
  const char* reason = ERR_reason_error_string(e);
  return reason != nullptr ? reason : "tls error";
}

// Runs one OpenSSL operation on a non-blocking socket to completion, waiting
// for readiness in whichever direction the library asks.
template <typename Op>
Step<int> Drive(SSL* ssl, int fd, Deadline deadline, Op op) {
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int n = op();
    if (n > 0) return n;
    int saved = errno;
    int code = SSL_get_error(ssl, n);
    short events = 0;
    if (code == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (code == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      std::string reason = SslReason(ssl, code, saved);
      ERR_clear_error();
      return Reason(reason);
    }
    if (auto w = WaitReady(fd, events, deadline); !w) return Reason(w.error().message());
  }
}

std::string OpenSSLReason() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  return reason != nullptr ? reason : "unknown error";
}

}  // namespace

Result<std::shared_ptr<const TlsClientContext>> TlsClientContext::New(const TlsClientConfig& config) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return Fail("tls context: " + OpenSSLReason());
  std::shared_ptr<const TlsClientContext> out(new TlsClientContext(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  int ok = config.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                  : SSL_CTX_load_verify_locations(ctx, config.caFile.c_str(), nullptr);
  if (ok != 1) return Fail("load trusted certificates: " + OpenSSLReason());
  return out;
}

TlsClientContext::~TlsClientContext() { SSL_CTX_free(ctx_); }

Result<TlsConn> TlsConn::Dial(std::shared_ptr<const TlsClientContext> ctx, std::string_view addr,
                              std::string_view server_name, Deadline deadline, const TlsSession& resume) {
  SigpipeGuard guard;
  auto fd = Connect(addr, deadline);
  if (!fd) return Failf("dial tcp {}: {}", addr, fd.error());
  SSL* ssl = SSL_new(ctx->raw());
  const int raw = fd->get();
  TlsConn conn(std::move(ctx), std::string(addr), std::move(*fd), ssl);
  auto handshake_error = [&](std::string_view reason) { return Failf("tls handshake {}: {}", addr, reason); };
  if (ssl == nullptr) return handshake_error(OpenSSLReason());
  if (server_name.empty()) return handshake_error("server name required");
  std::string name(server_name);
  if (IPAddr::Parse(name)) {
    // An address is checked against the certificate's IP entries; SNI may
    // only carry host names.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1) {
      return handshake_error("invalid server address");
    }
  } else {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, name.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
      return handshake_error("invalid server name");
    }
  }
  SSL_set_fd(ssl, raw);
  // Take whole bursts of records from the socket at once: without this the
  // library asks the kernel twice per record (header, then body), and a
  // burst of pipelined answers arrives as one record each.
  SSL_set_read_ahead(ssl, 1);
  if (resume != nullptr) SSL_set_session(ssl, resume.get());
  auto done = Drive(ssl, raw, deadline, [ssl] { return SSL_connect(ssl); });
  if (!done) return handshake_error(done.error());
  return conn;
}

TlsConn::TlsConn(TlsConn&& other) noexcept
    : ctx_(std::move(other.ctx_)), addr_(std::move(other.addr_)), fd_(std::move(other.fd_)), ssl_(other.ssl_) {
  other.ssl_ = nullptr;
}

TlsConn& TlsConn::operator=(TlsConn&& other) noexcept {
  if (this != &other) {
    Close();
    ctx_ = std::move(other.ctx_);
    addr_ = std::move(other.addr_);
    fd_ = std::move(other.fd_);
    ssl_ = std::exchange(other.ssl_, nullptr);
  }
  return *this;
}

TlsConn::~TlsConn() { Close(); }

void TlsConn::Close() {
  if (ssl_ != nullptr) {
    SigpipeGuard guard;
    // One non-blocking attempt at a close_notify; the peer need not answer.
    if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ERR_clear_error();
    ssl_ = nullptr;
  }
  fd_.Reset();
}

Result<void> TlsConn::Write(std::string_view data, Deadline deadline) {
  SigpipeGuard guard;
  while (!data.empty()) {
    int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
    auto n = Drive(ssl_, fd_.get(), deadline, [&] { return SSL_write(ssl_, data.data(), chunk); });
    if (!n) return Failf("write tcp {}: {}", addr_, n.error());
    data.remove_prefix(static_cast<size_t>(*n));
  }
  return {};
}

Result<std::string> TlsConn::ReadFull(size_t n, Deadline deadline) {
  SigpipeGuard guard;
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    int want = static_cast<int>(std::min<size_t>(n - got, 1 << 20));
    auto r = Drive(ssl_, fd_.get(), deadline, [&] { return SSL_read(ssl_, out.data() + got, want); });
    if (!r) return Failf("read tcp {}: {}", addr_, r.error());
    got += static_cast<size_t>(*r);
  }
  return out;
}

Result<size_t> TlsConn::ReadAvailable(std::string* out) {
  SigpipeGuard guard;
  size_t added = 0;
  char buf[16384];
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int n = SSL_read(ssl_, buf, sizeof buf);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
      added += static_cast<size_t>(n);
      continue;
    }
    int saved = errno;
    int code = SSL_get_error(ssl_, n);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return added;
    std::string reason = SslReason(ssl_, code, saved);
    ERR_clear_error();
    return Failf("read tcp {}: {}", addr_, reason);
  }
}

TlsSession TlsConn::Session() const {
  SSL_SESSION* s = SSL_get1_session(ssl_);
  if (s == nullptr) return nullptr;
  if (SSL_SESSION_is_resumable(s) != 1) {
    SSL_SESSION_free(s);
    return nullptr;
  }
  return TlsSession(s, SSL_SESSION_free);
}

bool TlsConn::Resumed() const { return SSL_session_reused(ssl_) == 1; }

void BlockSigpipeOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0) sigpipeBlocked = true;
}

}  // namespace vntl::platform
