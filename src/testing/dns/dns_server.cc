#include "testing/dns/dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/hostport.h"
#include "common/task_group.h"
#include "platform/sock_addr.h"

namespace vntl::testing {

namespace {

using std::chrono::milliseconds;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "dns test server: %s\n", what.c_str());
  std::abort();
}

// Binds a socket of `type` to addr; returns it and the address it got.
int Bind(const std::string& addr, int type, std::string* bound) {
  Result<platform::SockAddr> sa = platform::ParseSockAddr(addr);
  if (!sa) Die("bad address " + addr + ": " + sa.error().message());
  int fd = socket(sa->family(), type | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket: " + ErrnoText(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, sa->get(), sa->len) != 0) Die("bind " + addr + ": " + ErrnoText(errno));
  sockaddr_storage got{};
  socklen_t glen = sizeof got;
  getsockname(fd, reinterpret_cast<sockaddr*>(&got), &glen);
  if (bound != nullptr) *bound = platform::FormatSockAddr(got);
  return fd;
}

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

bool SslReadFull(SSL* ssl, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    int r = SSL_read(ssl, buf + got, static_cast<int>(n - got));
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

struct TLSTestServer::Ssl {
  SSL_CTX* ctx = nullptr;
  ~Ssl() { SSL_CTX_free(ctx); }
};

DNSReply DNSReply::Of(const dnsmsg::Message& msg) {
  auto wire = dnsmsg::Pack(msg);
  if (!wire) Die(wire.error().message());
  DNSReply r;
  r.wires.push_back(*wire);
  return r;
}

DNSReply DNSReply::Raw(std::string bytes) {
  DNSReply r;
  r.wires.push_back(std::move(bytes));
  return r;
}

dnsmsg::Message Answer(const dnsmsg::Message& query, const std::vector<std::string>& records, int rcode) {
  dnsmsg::Message m = dnsmsg::ReplyTo(query);
  m.recursion_available = true;
  m.rcode = rcode;
  for (const std::string& text : records) {
    auto rr = dnsmsg::Record::Parse(text);
    if (!rr || rr->IsNull()) Die("bad record text " + text);
    m.answer.push_back(std::move(*rr));
  }
  return m;
}

DNSHandler AnswerA(std::vector<std::string> ips, uint32_t ttl) {
  return [ips = std::move(ips), ttl](const DNSRequest& req) {
    std::vector<std::string> records;
    const std::string& name = req.query.question.empty() ? "." : req.query.question[0].name;
    for (const std::string& ip : ips) records.push_back(name + " " + std::to_string(ttl) + " IN A " + ip);
    return DNSReply::Of(Answer(req.query, records));
  };
}

UDPTestServer::UDPTestServer(DNSHandler handler, const std::string& addr) : handler_(std::move(handler)) {
  fd_ = Bind(addr, SOCK_DGRAM, &addr_);
  auto hp = common::SplitHostPort(addr_);
  other_fd_ = Bind(common::JoinHostPort(hp->host, "0"), SOCK_DGRAM, nullptr);
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

UDPTestServer::~UDPTestServer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  close(fd_);
  close(other_fd_);
}

void UDPTestServer::Serve(std::stop_token stop) {
  std::string buf(65536, '\0');
  while (!stop.stop_requested()) {
    if (!Readable(fd_, 20)) continue;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&peer), &plen);
    if (n <= 0) continue;
    auto query = dnsmsg::Unpack(std::string_view(buf.data(), static_cast<size_t>(n)));
    if (!query) continue;
    ++queries_;
    DNSReply reply = handler_(DNSRequest{std::move(*query), platform::FormatSockAddr(peer)});
    common::SleepFor(stop, reply.delay);
    int out = reply.from_other_port ? other_fd_ : fd_;
    for (const std::string& wire : reply.wires) {
      sendto(out, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&peer), plen);
    }
  }
}

TLSTestServer::TLSTestServer(const TestCA& ca, Options options, DNSHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)), ssl_(std::make_unique<Ssl>()) {
  // A client that hangs up before the answer is written must not end the test.
  signal(SIGPIPE, SIG_IGN);
  ssl_->ctx = NewServerContext(ca.Issue(options_.dns_names, options_.ips));
  fd_ = Bind(options_.addr, SOCK_STREAM, &addr_);
  if (listen(fd_, 64) != 0) Die("listen: " + ErrnoText(errno));
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

TLSTestServer::~TLSTestServer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  close(fd_);
  for (int fd : stalled_) close(fd);
}

std::vector<std::string> TLSTestServer::server_names() const {
  common::MutexLock lock(mu_);
  return server_names_;
}

void TLSTestServer::Serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (!Readable(fd_, 20)) continue;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    if (options_.stall_handshake) {
      stalled_.push_back(fd);
      continue;
    }
    // The connection threads share this thread's stop: they end with it.
    conns_.emplace_back([this, fd, stop] {
      // Named so that a benchmark can tell the server's CPU from its client's.
      pthread_setname_np(pthread_self(), "test-server");
      ServeConn(fd, stop);
      close(fd);
    });
  }
  for (std::jthread& t : conns_) t.join();
}

bool TLSTestServer::Send(SSL* ssl, const DNSReply& reply) {
  for (const std::string& wire : reply.wires) {
    std::string framed;
    framed += static_cast<char>(wire.size() >> 8);
    framed += static_cast<char>(wire.size() & 0xff);
    framed += wire;
    if (SSL_write(ssl, framed.data(), static_cast<int>(framed.size())) <= 0) return false;
  }
  return true;
}

void TLSTestServer::ServeConn(int fd, std::stop_token stop) {
  timeval tv{2, 0};
  int one = 1;
  // Small writes (session tickets, then the answer) go out at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(ssl_->ctx);
  SSL_set_fd(ssl, fd);
  bool open = SSL_accept(ssl) == 1;
  if (open) {
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (SSL_session_reused(ssl) == 1) ++resumed_;
    common::MutexLock lock(mu_);
    server_names_.push_back(sni != nullptr ? sni : "");
  }
  std::vector<DNSReply> held;
  int answered = 0;
  while (open && !stop.stop_requested()) {
    // Between queries, wait in short steps so that the server can stop.
    if (SSL_pending(ssl) == 0 && !Readable(fd, 20)) continue;
    unsigned char len[2];
    if (!SslReadFull(ssl, reinterpret_cast<char*>(len), 2)) break;
    std::string body(static_cast<size_t>(len[0] << 8 | len[1]), '\0');
    if (!SslReadFull(ssl, body.data(), body.size())) break;
    auto query = dnsmsg::Unpack(body);
    if (!query) break;
    ++queries_;
    std::string peer;
    DNSReply reply = handler_(DNSRequest{std::move(*query), peer});
    if (options_.reorder > 1) {
      held.push_back(std::move(reply));
      if (static_cast<int>(held.size()) < options_.reorder) continue;
      for (auto it = held.rbegin(); it != held.rend() && open; ++it) {
        common::SleepFor(stop, it->delay);
        open = !it->close && Send(ssl, *it);
      }
      held.clear();
      continue;
    }
    // Most answers go at once; a wait for nothing still costs a timed
    // futex wait, and this thread serves every query of the connection.
    if (reply.delay > milliseconds(0)) common::SleepFor(stop, reply.delay);
    if (reply.close) break;
    if (!Send(ssl, reply)) open = false;
    if (options_.queries_per_connection > 0 && ++answered >= options_.queries_per_connection) {
      // Close as a server should: say so, then read until the client has
      // closed too, so that unread queries do not reset the connection
      // and throw away the answers already sent.
      SSL_shutdown(ssl);
      shutdown(fd, SHUT_WR);
      char sink[4096];
      while (Readable(fd, 1000) && read(fd, sink, sizeof sink) > 0) {
      }
      open = false;
    }
  }
  if (open) SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
}

}  // namespace vntl::testing
