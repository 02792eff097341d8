#include "testing/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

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

// Sends all of data; a peer that has gone away ends the send quietly
// (MSG_NOSIGNAL: no SIGPIPE for the test process).
void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads up to the blank line that ends the request head; "" on failure.
std::string ReadHead(std::stop_token stop, int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(stop, fd)) return "";
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return "";
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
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

HTTPServer::HTTPServer(HTTPHandler handler) : handler_(std::move(handler)) {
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
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  connections.clear();  // each jthread asks its connection to stop and joins it
  ::close(listen_fd_);
}

std::string HTTPServer::Address() const { return fmt::format("127.0.0.1:{}", port_); }

std::vector<HTTPRequest> HTTPServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void HTTPServer::AcceptLoop(std::stop_token stop) {
  while (WaitReadable(stop, listen_fd_)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, fd](std::stop_token s) { Serve(s, fd); });
  }
}

void HTTPServer::Serve(std::stop_token stop, int fd) {
  std::string head = ReadHead(stop, fd);
  if (!head.empty()) {
    HTTPRequest req = ParseHead(head);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    HTTPReply reply = handler_(req);
    SendAll(fd, reply.raw);
    if (reply.hold) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
    }
  }
  ::close(fd);
}

}  // namespace vntl::testing
