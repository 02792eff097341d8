#include "testing/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fmt/format.h>

#include "common/strings.h"

namespace vntl::testing {

namespace {

// Poll slices are short so that a stop request is seen quickly.
constexpr int kPollMillis = 20;

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 511: return "Network Authentication Required";
    default: return "Status";
  }
}

// Waits until fd is readable or the stop is requested; false on stop.
bool WaitReadable(std::stop_token stop, int fd) {
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, kPollMillis);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

HTTPRequest ParseHead(std::string_view head) {
  HTTPRequest req;
  std::vector<std::string> lines = common::Split(head.substr(0, head.find("\r\n\r\n")), "\r\n");
  std::vector<std::string> first = common::Fields(lines[0]);
  if (first.size() >= 2) {
    req.method = first[0];
    req.target = first[1];
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(lines[i].substr(0, colon),
                             std::string(common::TrimSpace(std::string_view(lines[i]).substr(colon + 1))));
  }
  return req;
}

}  // namespace

// One accepted connection, plain or TLS. The socket is closed by the owner.
class HTTPServer::Conn {
 public:
  Conn(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    // A client that stops half-way through the handshake, a request or a
    // long answer cannot hold the thread for long.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd);
  }
  ~Conn() {
    if (ssl_ == nullptr) return;
    if (open_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ERR_clear_error();
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // For TLS, the handshake once the client has begun it; false on failure.
  bool Open(std::stop_token stop) {
    if (ssl_ == nullptr) return true;
    open_ = WaitReadable(stop, fd_) && SSL_accept(ssl_) == 1;
    return open_;
  }

  // Reads up to the blank line that ends the request head; "" on failure.
  std::string ReadHead(std::stop_token stop) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!Buffered() && !WaitReadable(stop, fd_)) return "";
      ssize_t n = Read(buf, sizeof buf);
      if (n <= 0) return "";
      head.append(buf, static_cast<size_t>(n));
    }
    return head;
  }

  // Sends all of data; a peer that has gone away ends the send quietly
  // (MSG_NOSIGNAL: no SIGPIPE for the test process).
  void Send(std::string_view data) {
    if (ssl_ != nullptr) {
      if (!data.empty() && SSL_write(ssl_, data.data(), static_cast<int>(data.size())) <= 0) open_ = false;
      return;
    }
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  // Bytes already decrypted but not yet read, which poll cannot see.
  bool Buffered() const { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }

  ssize_t Read(char* buf, size_t n) {
    if (ssl_ == nullptr) return ::read(fd_, buf, n);
    return SSL_read(ssl_, buf, static_cast<int>(n));
  }

  int fd_;
  SSL* ssl_ = nullptr;
  bool open_ = false;
};

std::string HTTPRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (common::EqualFold(k, name)) return v;
  }
  return "";
}

HTTPReply Respond(int status, std::string_view body, const std::vector<std::string>& headers) {
  std::string raw = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n", status,
                                ReasonPhrase(status), body.size());
  for (const std::string& h : headers) raw += h + "\r\n";
  raw += "\r\n";
  raw += body;
  return {raw, false};
}

HTTPReply Redirect(int status, std::string_view location) {
  return Respond(status, "", {"Location: " + std::string(location)});
}

HTTPServer::HTTPServer(HTTPHandler handler, const KeyCert& tls)
    : HTTPServer(std::move(handler), NewServerContext(tls)) {
  // TLS writes go through write(2), where a client that hung up early
  // would raise SIGPIPE and end the test.
  ::signal(SIGPIPE, SIG_IGN);
}

HTTPServer::HTTPServer(HTTPHandler handler) : HTTPServer(std::move(handler), nullptr) {}

HTTPServer::HTTPServer(HTTPHandler handler, SSL_CTX* tls) : handler_(std::move(handler)), tls_(tls) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fmt::print(stderr, "test HTTP server: cannot listen on loopback: {}\n", std::strerror(errno));
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
}

HTTPServer::~HTTPServer() {
  acceptor_.request_stop();
  acceptor_.join();
  std::vector<std::jthread> connections;
  {
    common::MutexLock lock(mu_);
    connections.swap(connections_);
  }
  connections.clear();  // each jthread asks its connection to stop and joins it
  ::close(listen_fd_);
  SSL_CTX_free(tls_);
}

std::string HTTPServer::Address() const { return fmt::format("127.0.0.1:{}", port_); }

std::vector<HTTPRequest> HTTPServer::Requests() const {
  common::MutexLock lock(mu_);
  return requests_;
}

void HTTPServer::AcceptLoop(std::stop_token stop) {
  while (WaitReadable(stop, listen_fd_)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    common::MutexLock lock(mu_);
    connections_.emplace_back([this, fd](std::stop_token s) { Serve(s, fd); });
  }
}

void HTTPServer::Serve(std::stop_token stop, int fd) {
  {
    Conn conn(fd, tls_);
    if (conn.Open(stop)) Exchange(stop, conn);
  }
  ::close(fd);
}

void HTTPServer::Exchange(std::stop_token stop, Conn& conn) {
  std::string head = conn.ReadHead(stop);
  if (!head.empty()) {
    HTTPRequest req = ParseHead(head);
    {
      common::MutexLock lock(mu_);
      requests_.push_back(req);
    }
    HTTPReply reply = handler_(req);
    conn.Send(reply.raw);
    if (reply.hold) {
      common::Mutex m;
      std::condition_variable_any cv;
      common::MutexLock lock(m);
      cv.wait(m, stop, [] { return false; });
    }
  }
}

}  // namespace vntl::testing
