#include "bench/udp_load.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "dnsmsg/message.h"
#include "platform/sock_addr.h"

namespace vntl::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A query on its way: the ID it went out with is its index in the table.
struct Outstanding {
  bool live = false;
  Clock::time_point sent;
};

// The header of an answer with at least one record and no error code.
bool Answered(const char* wire, ssize_t n) {
  if (n < 12) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(wire);
  bool response = (b[2] & 0x80) != 0;
  int rcode = b[3] & 0x0f;
  int ancount = (b[6] << 8) | b[7];
  return response && rcode == 0 && ancount > 0;
}

}  // namespace

double LoadResult::Quantile(double q) const {
  if (latencyMs.empty()) return 0;
  std::vector<double> sorted = latencyMs;
  std::sort(sorted.begin(), sorted.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1));
  return sorted[i];
}

LoadResult RunUDPLoad(const std::string& server, const std::vector<std::string>& names, int inflight,
                      std::chrono::milliseconds timeout) {
  auto sa = platform::ParseSockAddr(server);
  int fd = sa ? socket(sa->family(), SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
  if (fd < 0 || connect(fd, sa->get(), sa->len) != 0) {
    std::fprintf(stderr, "udp load: cannot reach %s\n", server.c_str());
    std::exit(1);
  }
  std::vector<std::string> wires;
  wires.reserve(names.size());
  for (const std::string& name : names) wires.push_back(*dnsmsg::Pack(dnsmsg::NewQuery(name, dnsmsg::kTypeA)));

  // IDs run through the whole 16-bit space before one is used again, so
  // a late answer cannot be taken for a newer query.
  std::vector<Outstanding> table(65536);
  uint16_t nextID = 0;
  int live = 0;
  size_t next = 0;
  // Queries in the order sent, which is the order their time runs out.
  std::deque<std::pair<uint16_t, Clock::time_point>> order;
  LoadResult r;
  r.latencyMs.reserve(names.size());
  const Clock::time_point start = Clock::now();
  char buf[4096];
  while (next < wires.size() || live > 0) {
    while (live < inflight && next < wires.size()) {
      std::string& wire = wires[next++];
      uint16_t id = nextID++;
      wire[0] = static_cast<char>(id >> 8);
      wire[1] = static_cast<char>(id & 0xff);
      table[id] = {true, Clock::now()};
      order.emplace_back(id, table[id].sent);
      ++live;
      if (send(fd, wire.data(), wire.size(), 0) < 0) {
        table[id].live = false;
        --live;
        ++r.failed;
      }
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5);
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 2) break;
      uint16_t id = static_cast<uint16_t>((static_cast<unsigned char>(buf[0]) << 8) | static_cast<unsigned char>(buf[1]));
      if (!table[id].live) continue;
      table[id].live = false;
      --live;
      if (!Answered(buf, n)) {
        ++r.failed;
        continue;
      }
      ++r.answered;
      r.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - table[id].sent).count());
    }
    const Clock::time_point now = Clock::now();
    while (!order.empty()) {
      auto [id, sent] = order.front();
      Outstanding& o = table[id];
      if (o.live && o.sent == sent) {
        if (now - sent <= timeout) break;
        o.live = false;
        --live;
        ++r.failed;
      }
      order.pop_front();
    }
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  return r;
}

}  // namespace vntl::bench
