#ifndef VNTL_TESTING_HTTP_HTTP_SERVER_H_
#define VNTL_TESTING_HTTP_HTTP_SERVER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "testing/dns/test_ca.h"

namespace vntl::testing {

// One request as the test server read it.
struct HTTPRequest {
  std::string method;
  std::string target;  // as written on the request line
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (any case), or "".
  std::string Header(std::string_view name) const;
};

// What the server does with one request: write `raw` in a single piece,
// then either close the connection or, with `hold`, keep it open without
// sending anything more until the server is destroyed. An empty `raw` with
// `hold` is a server that accepts and never answers.
struct HTTPReply {
  std::string raw;
  bool hold = false;
};

// A complete response with Content-Length and "Connection: close"; extra
// headers are given as "Name: value" lines without line ends.
HTTPReply Respond(int status, std::string_view body, const std::vector<std::string>& headers = {});
// A redirect of that status to `location`, with an empty body.
HTTPReply Redirect(int status, std::string_view location);

using HTTPHandler = std::function<HTTPReply(const HTTPRequest&)>;

// HTTPServer is a small HTTP/1.1 server for tests, listening on 127.0.0.1
// on a port of its own choosing; given a certificate, it speaks HTTPS. Each
// connection is served on its own thread: one request is read and the
// handler's reply is sent. The handler runs on those threads and must be
// safe to call concurrently. Destruction stops accepting, releases held
// connections and joins every thread.
class HTTPServer {
 public:
  explicit HTTPServer(HTTPHandler handler);
  // HTTPS with that certificate (a TestCA issues one).
  HTTPServer(HTTPHandler handler, const KeyCert& tls);
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:PORT".
  std::string Address() const;
  // Every request read so far, in arrival order. Any thread.
  std::vector<HTTPRequest> Requests() const EXCLUDES(mu_);

 private:
  class Conn;

  HTTPServer(HTTPHandler handler, SSL_CTX* tls);
  void AcceptLoop(std::stop_token stop);
  void Serve(std::stop_token stop, int fd);
  void Exchange(std::stop_token stop, Conn& conn);

  HTTPHandler handler_;
  SSL_CTX* tls_ = nullptr;  // owned; null for plain HTTP
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  mutable common::Mutex mu_;
  std::vector<HTTPRequest> requests_ GUARDED_BY(mu_);
  std::vector<std::jthread> connections_ GUARDED_BY(mu_);
  std::jthread acceptor_;  // last: stopped and joined first
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_HTTP_HTTP_SERVER_H_
