#ifndef VNTL_TESTING_DNS_DNS_SERVER_H_
#define VNTL_TESTING_DNS_DNS_SERVER_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dnsmsg/message.h"
#include "testing/dns/test_ca.h"

namespace vntl::testing {

struct DNSRequest {
  dnsmsg::Message query;
  std::string peer;  // "ip:port" of the client
};

// What a test server does with one query: after `delay`, send each element
// of `wires` in order (each a whole message; DNS over TLS adds the length
// prefix). No wires means no answer.
struct DNSReply {
  std::chrono::milliseconds delay{0};
  std::vector<std::string> wires;
  // DNS over TLS: close the connection after the delay instead of answering.
  bool close = false;
  // Plain UDP: send from another socket (another port) than the one asked.
  bool from_other_port = false;

  static DNSReply Of(const dnsmsg::Message& msg);  // the packed message
  static DNSReply Raw(std::string bytes);
  static DNSReply None() { return {}; }
};

// A handler runs on the server's own thread, one query at a time.
using DNSHandler = std::function<DNSReply(const DNSRequest&)>;

// A reply to `query` holding the given records (master-file text) in the
// answer section, with rcode; aborts on a text that does not parse.
dnsmsg::Message Answer(const dnsmsg::Message& query, const std::vector<std::string>& records,
                       int rcode = dnsmsg::kRcodeNoError);

// A handler answering every query with A records for the asked name.
DNSHandler AnswerA(std::vector<std::string> ips, uint32_t ttl = 300);

// UDPTestServer answers plain DNS on a UDP socket until destroyed.
// Failures to set up end the test binary with a message.
class UDPTestServer {
 public:
  // addr "127.0.0.1:0" picks a free port.
  explicit UDPTestServer(DNSHandler handler, const std::string& addr = "127.0.0.1:0");
  ~UDPTestServer();
  UDPTestServer(const UDPTestServer&) = delete;
  UDPTestServer& operator=(const UDPTestServer&) = delete;

  // "ip:port" the server listens on.
  const std::string& addr() const { return addr_; }
  // Number of well-formed queries received so far.
  int queries() const { return queries_.load(); }

 private:
  void Serve(std::stop_token stop);

  DNSHandler handler_;
  int fd_ = -1;
  int other_fd_ = -1;
  std::string addr_;
  std::atomic<int> queries_{0};
  std::jthread thread_;
};

// TLSTestServer answers DNS over TLS (TCP, two-byte length prefix) with a
// certificate from a test CA until destroyed. Each connection is served on
// a thread of its own; on one connection queries are read as they come and
// answered in order, unless `reorder` asks otherwise. The handler is called
// from several threads at once when clients hold several connections.
class TLSTestServer {
 public:
  struct Options {
    std::string addr = "127.0.0.1:0";
    std::vector<std::string> dns_names = {};  // the certificate's names
    std::vector<std::string> ips = {};        // the certificate's IP addresses
    bool stall_handshake = false;        // accept TCP but never speak TLS
    // Read this many queries of a connection before answering any, then
    // answer them last first (0 or 1: answer each as it comes).
    int reorder = 0;
    // Close each connection after answering this many queries (0: never).
    int queries_per_connection = 0;
  };
  TLSTestServer(const TestCA& ca, Options options, DNSHandler handler);
  ~TLSTestServer();
  TLSTestServer(const TLSTestServer&) = delete;
  TLSTestServer& operator=(const TLSTestServer&) = delete;

  const std::string& addr() const { return addr_; }
  int queries() const { return queries_.load(); }
  // Connections accepted, whether or not the handshake completed.
  int connections() const { return connections_.load(); }
  // The server name (SNI) each completed handshake carried, "" for none.
  std::vector<std::string> server_names() const;
  // Completed handshakes that resumed an earlier session.
  int resumed() const { return resumed_.load(); }

 private:
  struct Ssl;
  void Serve(std::stop_token stop);
  void ServeConn(int fd, std::stop_token stop);
  bool Send(struct ssl_st* ssl, const DNSReply& reply);

  Options options_;
  DNSHandler handler_;
  std::unique_ptr<Ssl> ssl_;
  int fd_ = -1;
  std::string addr_;
  std::vector<int> stalled_;
  mutable common::Mutex mu_;
  std::vector<std::string> server_names_ GUARDED_BY(mu_);
  std::atomic<int> queries_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> resumed_{0};
  std::vector<std::jthread> conns_;  // only the accepting thread touches it
  std::jthread thread_;
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_DNS_DNS_SERVER_H_
