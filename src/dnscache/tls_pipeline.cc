#include "dnscache/tls_pipeline.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vntl::dnscache {

namespace {

using SteadyClock = std::chrono::steady_clock;

// After its deadline a caller waits this much longer for the I/O thread's
// own verdict, which names the step that ran out of time.
constexpr Duration kVerdictGrace = std::chrono::milliseconds(500);

// The big-endian 16-bit number at the front: a message's length prefix or
// its ID.
uint16_t Uint16At(std::string_view wire) {
  return static_cast<uint16_t>(static_cast<unsigned char>(wire[0]) << 8 | static_cast<unsigned char>(wire[1]));
}

}  // namespace

struct TLSPipeline::Pending {
  std::string framed;  // length prefix and message
  uint16_t id = 0;
  Deadline deadline;
  Done done;  // called once, by finish
  // I/O thread only.
  SteadyClock::time_point sentAt;
  int failures = 0;  // connections that died with it in flight, having answered nothing
  std::atomic<bool> sent{false};
};

// The connection and what is in flight on it; the I/O thread's alone.
struct TLSPipeline::Conn {
  std::optional<platform::TlsConn> tls;
  std::unordered_map<uint16_t, PendingPtr> inflight;
  // IDs of queries given up on whose answers may still come.
  std::unordered_set<uint16_t> late;
  std::string in;  // bytes read that do not yet make a whole message
  bool answered = false;
  SteadyClock::time_point lastUse;
  SteadyClock::time_point lastRead;
  platform::TlsSession session;  // kept across connections
  // Why the last dial failed, for queries that ran out of time waiting
  // for the next one; cleared by a dial that succeeds.
  std::optional<Error> dialError;
  // No query in flight or waiting has an earlier deadline. With hundreds
  // in flight, walking them all on every turn of the loop cost more than
  // the answers themselves; they are walked only once this is reached.
  SteadyClock::time_point due = SteadyClock::time_point::max();
};

TLSPipeline::TLSPipeline(std::shared_ptr<const platform::TlsClientContext> ctx, std::string addr,
                         std::string server_name, Duration idle)
    : ctx_(std::move(ctx)),
      addr_(std::move(addr)),
      serverName_(std::move(server_name)),
      idle_(idle),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  thread_ = std::thread([this] { run(); });
}

TLSPipeline::~TLSPipeline() {
  {
    common::MutexLock lock(mu_);
    stopping_ = true;
  }
  wake();
  thread_.join();
}

void TLSPipeline::wake() {
  uint64_t one = 1;
  (void)!write(wakeFd_.get(), &one, sizeof one);
}

TLSPipeline::PendingPtr TLSPipeline::enqueue(const dnsmsg::Message& query, Deadline deadline,
                                             Done done) {
  auto wire = dnsmsg::Pack(query);
  if (!wire) {
    done(std::unexpected(wire.error()));
    return nullptr;
  }
  if (wire->size() > 0xffff) {
    done(Fail("pack dns message: message too large"));
    return nullptr;
  }
  auto p = std::make_shared<Pending>();
  p->framed.reserve(wire->size() + 2);
  p->framed += static_cast<char>(wire->size() >> 8);
  p->framed += static_cast<char>(wire->size() & 0xff);
  p->framed += *wire;
  p->id = query.id;
  p->deadline = deadline;
  p->done = std::move(done);
  bool queued = false;
  {
    common::MutexLock lock(mu_);
    if (!stopping_) {
      queue_.push_back(p);
      queued = true;
    }
  }
  if (!queued) {
    finish(p, Failf("dial tcp {}: use of closed connection", addr_));
    return nullptr;
  }
  // The I/O thread takes the queue before it next sleeps; only another
  // thread has to wake it, and only once until it has taken the queue.
  if (std::this_thread::get_id() != thread_.get_id() && !wakePending_.exchange(true)) wake();
  return p;
}

void TLSPipeline::Submit(const dnsmsg::Message& query, Deadline deadline, Done done) {
  (void)enqueue(query, deadline, std::move(done));
}

Result<dnsmsg::Message> TLSPipeline::Exchange(const dnsmsg::Message& query, Deadline deadline) {
  // Shared with the callback, which may still run after a caller that
  // gave up has returned.
  struct Waiter {
    common::Mutex mu;
    std::condition_variable_any cv;
    std::optional<Result<std::string>> answer GUARDED_BY(mu);
  };
  auto w = std::make_shared<Waiter>();
  PendingPtr p = enqueue(query, deadline, [w](Result<std::string> answer) {
    common::MutexLock lock(w->mu);
    w->answer = std::move(answer);
    w->cv.notify_one();
  });
  std::optional<Result<std::string>> got;
  {
    common::MutexLock lock(w->mu);
    const auto giveUp = deadline + kVerdictGrace;
    while (!w->answer && SteadyClock::now() < giveUp) w->cv.wait_until(w->mu, giveUp);
    got = std::move(w->answer);
  }
  if (!got) return Failf("{} tcp {}: i/o timeout", p != nullptr && p->sent.load() ? "read" : "dial", addr_);
  if (!*got) return std::unexpected(got->error());
  return dnsmsg::Unpack(**got);
}

void TLSPipeline::finish(const PendingPtr& p, Result<std::string> answer) {
  Done done = std::move(p->done);
  if (done) done(std::move(answer));
}

// Dials with the earliest deadline of the queries waiting, so that a
// server that never answers fails each of them at its own deadline.
bool TLSPipeline::connect(Conn& c, std::deque<PendingPtr>& todo) {
  Deadline deadline = todo.front()->deadline;
  for (const PendingPtr& p : todo) deadline = std::min(deadline, p->deadline);
  ++dials_;
  auto conn = platform::TlsConn::Dial(ctx_, addr_, serverName_, deadline, c.session);
  if (!conn) {
    c.session = nullptr;
    c.dialError = conn.error();
    const bool timedOut = SteadyClock::now() >= deadline;
    for (auto it = todo.begin(); it != todo.end();) {
      if (timedOut && (*it)->deadline > SteadyClock::now()) {
        ++it;
        continue;
      }
      finish(*it, std::unexpected(conn.error()));
      it = todo.erase(it);
    }
    return false;
  }
  c.dialError.reset();
  if (conn->Resumed()) ++resumed_;
  c.tls.emplace(std::move(*conn));
  c.answered = false;
  c.lastUse = c.lastRead = SteadyClock::now();
  return true;
}

// Closes the connection. Queries in flight on it are sent again on the
// next one, unless they already went down with a connection that never
// answered anything: then err is theirs.
void TLSPipeline::drop(Conn& c, const Error& err, std::deque<PendingPtr>& todo) {
  if (c.tls) {
    if (platform::TlsSession s = c.tls->Session()) c.session = std::move(s);
    c.tls.reset();
  }
  std::vector<PendingPtr> again;
  for (auto& [id, p] : c.inflight) {
    if (!c.answered) ++p->failures;
    if (p->failures >= 2) {
      finish(p, std::unexpected(err));
    } else {
      again.push_back(p);
    }
  }
  std::sort(again.begin(), again.end(), [](const PendingPtr& a, const PendingPtr& b) { return a->sentAt < b->sentAt; });
  todo.insert(todo.begin(), again.begin(), again.end());
  c.inflight.clear();
  c.late.clear();
  c.in.clear();
  c.answered = false;
}

// Everything waiting goes out in one write (one TLS record, one system
// call) except a query whose ID is still in use on this connection: it
// follows once that answer is in. A failed write puts the batch back at
// the front, unsent, and drops the connection.
void TLSPipeline::sendWaiting(Conn& c, std::deque<PendingPtr>& todo) {
  std::string batch;
  std::vector<PendingPtr> sending;
  std::deque<PendingPtr> held;
  Deadline deadline = Deadline::max();
  for (PendingPtr& p : todo) {
    if (c.inflight.contains(p->id) || c.late.contains(p->id)) {
      held.push_back(std::move(p));
      continue;
    }
    batch += p->framed;
    deadline = std::min(deadline, p->deadline);
    c.inflight.emplace(p->id, p);
    sending.push_back(std::move(p));
  }
  todo = std::move(held);
  if (sending.empty()) return;
  if (auto w = c.tls->Write(batch, deadline); !w) {
    for (const PendingPtr& p : sending) c.inflight.erase(p->id);
    todo.insert(todo.begin(), sending.begin(), sending.end());
    drop(c, w.error(), todo);
    return;
  }
  const auto now = SteadyClock::now();
  for (const PendingPtr& p : sending) {
    p->sent = true;
    p->sentAt = now;
  }
  c.lastUse = now;
}

// Each turn of the I/O thread takes the queue, fails what ran out of time,
// dials when queries wait and no connection is open, writes what may go,
// then sleeps until there is something to read, a new query, a deadline or
// the idle time-out, and reads the answers in.
void TLSPipeline::run() {
  // Seen by name in top and /proc: every connection's I/O happens here.
  pthread_setname_np(pthread_self(), "dot-upstream");
  platform::BlockSigpipeOnThisThread();
  Conn c;
  std::deque<PendingPtr> todo;
  // Whether the wake-up may be set: drained only then, since a read that
  // finds it clear is a system call for nothing. One left set makes the
  // next poll return at once, and the next turn drains it.
  bool woken = true;
  for (;;) {
    const size_t taken = todo.size();
    if (!takeQueue(woken, todo)) break;
    for (size_t i = taken; i < todo.size(); ++i) c.due = std::min(c.due, todo[i]->deadline);
    const auto now = SteadyClock::now();
    failOutOfTime(c, todo, now);
    // A connection with nothing to carry for the idle time closes.
    if (c.tls && c.inflight.empty() && todo.empty() && now - c.lastUse >= idle_) drop(c, Error("idle"), todo);

    if (!todo.empty() && !c.tls && !connect(c, todo)) continue;
    if (c.tls) sendWaiting(c, todo);
    if (!c.tls && !todo.empty()) continue;  // the write found it closed: dial again

    if (waitForWork(c, todo, woken)) readAnswers(c, todo);
  }
  failAll(c, todo);
}

bool TLSPipeline::takeQueue(bool& woken, std::deque<PendingPtr>& todo) {
  // Drained, then cleared, both before the queue is taken. In this order
  // a query queued after the clear writes the wake-up again, so the poll
  // that follows cannot sleep past it; one queued between the drain and
  // the clear wrote nothing but is in the queue taken next. (Cleared first,
  // the drain could swallow a write whose flag then stays set, and later
  // queries would write nothing at all.)
  if (woken) {
    uint64_t drained;
    (void)!read(wakeFd_.get(), &drained, sizeof drained);
    woken = false;
  }
  wakePending_.store(false);
  common::MutexLock lock(mu_);
  if (stopping_) return false;
  while (!queue_.empty()) {
    todo.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return true;
}

// One query in flight whose connection has been silent since it was sent
// suggests a dead connection: start afresh.
void TLSPipeline::failOutOfTime(Conn& c, std::deque<PendingPtr>& todo, SteadyClock::time_point now) {
  if (now < c.due) return;
  c.due = SteadyClock::time_point::max();
  bool stalled = false;
  for (auto it = c.inflight.begin(); it != c.inflight.end();) {
    const PendingPtr& p = it->second;
    if (p->deadline > now) {
      c.due = std::min(c.due, p->deadline);
      ++it;
      continue;
    }
    if (c.lastRead < p->sentAt) stalled = true;
    finish(p, Failf("read tcp {}: i/o timeout", addr_));
    c.late.insert(it->first);
    it = c.inflight.erase(it);
  }
  for (auto it = todo.begin(); it != todo.end();) {
    if ((*it)->deadline > now) {
      c.due = std::min(c.due, (*it)->deadline);
      ++it;
      continue;
    }
    if (!(*it)->sent && c.dialError) {
      finish(*it, std::unexpected(*c.dialError));
    } else {
      finish(*it, Failf("{} tcp {}: i/o timeout", (*it)->sent.load() ? "read" : "dial", addr_));
    }
    it = todo.erase(it);
  }
  if (stalled) drop(c, Error(Failf("read tcp {}: i/o timeout", addr_).error()), todo);
}

bool TLSPipeline::waitForWork(const Conn& c, const std::deque<PendingPtr>& todo, bool& woken) {
  const auto now = SteadyClock::now();
  auto until = std::min(now + std::chrono::hours(1), c.due);
  if (c.tls && c.inflight.empty() && todo.empty()) until = std::min(until, c.lastUse + idle_);
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {c.tls ? c.tls->fd() : -1, POLLIN, 0}};
  int ready = poll(fds, 2, static_cast<int>(std::clamp<int64_t>(ms, 0, 3600 * 1000)));
  woken = ready > 0 && fds[0].revents != 0;
  return ready > 0 && c.tls && fds[1].revents != 0;
}

void TLSPipeline::readAnswers(Conn& c, std::deque<PendingPtr>& todo) {
  // Answers read before the server closed still count.
  const size_t before = c.in.size();
  auto got = c.tls->ReadAvailable(&c.in);
  if (c.in.size() > before) c.lastRead = c.lastUse = SteadyClock::now();
  if (takeAnswers(c, todo) && !got) drop(c, got.error(), todo);
}

// Whole messages are taken from the front; the bytes they used are erased
// once, at the end, not per message.
bool TLSPipeline::takeAnswers(Conn& c, std::deque<PendingPtr>& todo) {
  size_t used = 0;
  while (c.in.size() - used >= 2) {
    std::string_view rest = std::string_view(c.in).substr(used);
    size_t len = Uint16At(rest);
    if (rest.size() < 2 + len) break;
    std::string body(rest.substr(2, len));
    used += 2 + len;
    uint16_t id = body.size() >= 2 ? Uint16At(body) : 0;
    if (body.size() >= 2 && c.late.erase(id) > 0) continue;
    auto it = c.inflight.find(id);
    if (body.size() < 2 || it == c.inflight.end()) {
      // Not an answer to anything asked here: the server has lost track
      // of this connection. Dropping it clears the buffer too.
      drop(c, Error(Failf("read tcp {}: id mismatch", addr_).error()), todo);
      return false;
    }
    finish(it->second, std::move(body));
    c.inflight.erase(it);
    c.answered = true;
  }
  c.in.erase(0, used);
  return true;
}

void TLSPipeline::failAll(Conn& c, std::deque<PendingPtr>& todo) {
  {
    // Exchange queues nothing once stopping_ is set.
    common::MutexLock lock(mu_);
    todo.insert(todo.end(), queue_.begin(), queue_.end());
    queue_.clear();
  }
  for (auto& [id, p] : c.inflight) finish(p, Failf("read tcp {}: use of closed connection", addr_));
  for (const PendingPtr& p : todo) finish(p, Failf("dial tcp {}: use of closed connection", addr_));
}

}  // namespace vntl::dnscache
