#ifndef VNTL_DNSCACHE_TLS_PIPELINE_H_
#define VNTL_DNSCACHE_TLS_PIPELINE_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/mutex.h"
#include "common/time.h"
#include "common/unique_fd.h"
#include "dnsmsg/message.h"
#include "platform/tls_conn.h"

namespace vntl::dnscache {

// How long a connection with nothing in flight stays open.
inline constexpr Duration kTLSIdleTimeout = std::chrono::seconds(10);

// TLSPipeline is the transport under a Resolver's DNS-over-TLS endpoints,
// not an Upstream of its own: it carries whole messages to one server
// address and back, and leaves the question, the response checks and the
// choice among servers to the Resolver that owns it (one per address and
// server name).
//
// It keeps one DNS-over-TLS connection to its server open between
// exchanges and sends every query on it as soon as it comes, without
// waiting for earlier answers; answers are matched to queries by message
// ID in whatever order they arrive. A connection that the server closes is
// replaced by a new one that offers the old TLS session for resumption,
// and the queries still waiting are sent again on it. One thread of its
// own does all the I/O; Exchange and Submit may be called by any number of
// threads, Submit also from a callback of Submit.
class TLSPipeline {
 public:
  // Receives the answer's wire form (without the length prefix) or the
  // error. Runs once, on the pipeline's own thread, so it must not block;
  // it may Submit further queries, to this pipeline or another.
  using Done = std::function<void(Result<std::string> answer)>;

  TLSPipeline(std::shared_ptr<const platform::TlsClientContext> ctx, std::string addr, std::string server_name,
              Duration idle = kTLSIdleTimeout);
  ~TLSPipeline();
  TLSPipeline(const TLSPipeline&) = delete;
  TLSPipeline& operator=(const TLSPipeline&) = delete;

  // Exchange sends query and returns the message that answers its ID, or
  // fails by the deadline. Errors read "dial tcp ADDR: ...", "tls
  // handshake ADDR: ...", "write tcp ADDR: ...", "read tcp ADDR: ..."
  // ("i/o timeout", "EOF", "id mismatch" when the server sends an ID that
  // no query on the connection carries) or the decoder's.
  Result<dnsmsg::Message> Exchange(const dnsmsg::Message& query, Deadline deadline);

  // Submit queues the query and returns at once; done gets its answer with
  // the errors of Exchange, except that a query still queued or unanswered
  // at its deadline fails then with "dial tcp ADDR: i/o timeout" or "read
  // tcp ADDR: i/o timeout" (or the last dial error). A query that cannot be
  // packed, or reaches a pipeline that is closing, fails at once in the
  // caller's thread. Queries submitted together are written together.
  void Submit(const dnsmsg::Message& query, Deadline deadline, Done done);

  // Connections made so far, and how many of them resumed a session.
  int dials() const { return dials_.load(); }
  int resumed() const { return resumed_.load(); }

 private:
  struct Pending;
  using PendingPtr = std::shared_ptr<Pending>;
  struct Conn;

  // Queues the query; null, with done already called, when it cannot go.
  PendingPtr enqueue(const dnsmsg::Message& query, Deadline deadline, Done done);
  void wake();
  // Hands the outcome to the query's callback, without any lock held.
  static void finish(const PendingPtr& p, Result<std::string> answer);

  // The I/O thread's loop and its phases; the I/O thread alone calls them.
  // todo holds the queries taken from the queue and not yet sent.
  void run();
  // Drains the wake-up when woken and moves the queue to todo; false once
  // the pipeline is closing.
  bool takeQueue(bool& woken, std::deque<PendingPtr>& todo) EXCLUDES(mu_);
  // Fails the queries in flight or waiting whose deadline is not after now.
  void failOutOfTime(Conn& c, std::deque<PendingPtr>& todo, std::chrono::steady_clock::time_point now);
  // Dials for the queries waiting; false, with the dial error handed to
  // those it ends, when no connection came.
  bool connect(Conn& c, std::deque<PendingPtr>& todo);
  // Writes the queries that may go now in one piece.
  void sendWaiting(Conn& c, std::deque<PendingPtr>& todo);
  // Sleeps until the connection has something to read (true), a query
  // is queued (woken set), the next deadline or the idle time-out.
  bool waitForWork(const Conn& c, const std::deque<PendingPtr>& todo, bool& woken);
  // Reads what the server sent and hands each whole answer to its query.
  void readAnswers(Conn& c, std::deque<PendingPtr>& todo);
  // False when the server sent what answers nothing asked, which drops
  // the connection.
  bool takeAnswers(Conn& c, std::deque<PendingPtr>& todo);
  void drop(Conn& c, const Error& err, std::deque<PendingPtr>& todo);
  // Fails every query left once the pipeline is closing.
  void failAll(Conn& c, std::deque<PendingPtr>& todo) EXCLUDES(mu_);

  const std::shared_ptr<const platform::TlsClientContext> ctx_;
  const std::string addr_;
  const std::string serverName_;
  const Duration idle_;
  common::UniqueFd wakeFd_;
  // Set by the first query queued since the I/O thread last took the
  // queue; later ones need not write to wakeFd_ again.
  std::atomic<bool> wakePending_{false};
  std::atomic<int> dials_{0};
  std::atomic<int> resumed_{0};

  common::Mutex mu_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::deque<PendingPtr> queue_ GUARDED_BY(mu_);

  std::thread thread_;
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_TLS_PIPELINE_H_
