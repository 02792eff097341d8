// Pieces the agent's end-to-end tests share on either system: waiting for
// a condition, a cache file as a previous run leaves it, the captive-portal
// probe's page on a test address, and an upstream that answers one name.
#ifndef VNTL_CMD_DRAVIK_AGENT_TEST_SUPPORT_H_
#define VNTL_CMD_DRAVIK_AGENT_TEST_SUPPORT_H_

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/strings.h"
#include "common/task_group.h"
#include "common/unique_fd.h"
#include "dnscache/cache.h"
#include "dnscache/cache_file.h"
#include "dnsmsg/message.h"
#include "testing/dns/dns_server.h"

namespace vntl::agent {

using namespace std::chrono_literals;

inline bool Eventually(const std::function<bool()>& pred, Duration limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// The first "nameserver" address of a resolv.conf text, "" when none.
inline std::string FirstNameserver(const std::string& text) {
  for (const std::string& line : common::Lines(text)) {
    if (line.starts_with("nameserver ")) return std::string(common::TrimSpace(line.substr(11)));
  }
  return "";
}

// Whether the process has ended (a zombie not yet waited for counts).
inline bool Ended(pid_t pid) {
  std::string stat = common::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// Writes a cache file at `path` holding `name` → `ip` for an hour, owned
// by uid:gid, as a previous run of the agent leaves it.
inline void SeedCacheFile(const std::string& path, const std::string& name, const std::string& ip, uid_t uid,
                          gid_t gid) {
  dnscache::Cache cache(0);
  cache.BumpNetworkGen();
  const Time now = Time::Now();
  cache.Put(dnscache::Entry{.Name = name,
                            .QType = dnsmsg::kTypeA,
                            .Answers = {name + "\t3600\tIN\tA\t" + ip},
                            .OriginalTTL = 3600,
                            .CachedAt = now,
                            .ExpiresAt = now.Add(std::chrono::seconds(3600)),
                            .LastAccess = now,
                            .NetworkGen = 1});
  ASSERT_TRUE(dnscache::SaveFile(path, cache).has_value());
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
}

// The captive-portal probe's page on 203.0.113.80:80: "Success" while the
// network is open, a sign-in page while a portal holds it.
class ProbePage {
 public:
  ProbePage() {
    fd_ = common::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(0xCB007150);  // 203.0.113.80
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_.get(), 16) != 0) {
      ADD_FAILURE() << "probe page: cannot listen";
      return;
    }
    tasks_.Go([this](std::stop_token stop) { serve(stop); });
  }
  ~ProbePage() {
    tasks_.Close();
  }
  std::atomic<bool> portal{false};

 private:
  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      common::UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn.valid()) continue;
      char buf[4096];
      (void)::recv(conn.get(), buf, sizeof buf, 0);
      const std::string body = portal ? "<html>Sign in to Cafe Wi-Fi</html>" : "<HTML><BODY>Success</BODY></HTML>";
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      (void)common::WriteAll(conn.get(), reply);
    }
  }
  common::UniqueFd fd_;
  common::TaskGroup tasks_;
};

inline testing::DNSHandler Answers(const std::string& name, const std::string& ip) {
  return [name, ip](const testing::DNSRequest& req) {
    const auto& q = req.query.question.at(0);
    std::vector<std::string> records;
    if (q.type == dnsmsg::kTypeA && common::ToLower(q.name) == name) records.push_back(q.name + " 300 IN A " + ip);
    return testing::DNSReply::Of(testing::Answer(req.query, records));
  };
}

}  // namespace vntl::agent

#endif  // VNTL_CMD_DRAVIK_AGENT_TEST_SUPPORT_H_
