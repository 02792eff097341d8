#ifndef VNTL_DNSCACHE_TEST_FAKES_H_
#define VNTL_DNSCACHE_TEST_FAKES_H_

// Stand-ins for the network in the cache's tests: a latency prober with
// fixed results and an upstream that answers from a table. Both record
// what they were asked.

#include <atomic>
#include <condition_variable>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "common/strings.h"
#include "common/thread_annotations.h"
#include "dnscache/fastest.h"
#include "dnscache/upstream.h"
#include "dnsmsg/names.h"
#include "safe/dns_response.h"
#include "testing/dns/dns_server.h"

namespace vntl::dnscache {

// "NAME\t300\tIN\tA\tIP", the record text form, for A or AAAA by address.
inline std::string AddrRR(const std::string& name, const std::string& ip, int ttl = 300) {
  return name + "\t" + std::to_string(ttl) + "\tIN\t" + (ip.find(':') == std::string::npos ? "A" : "AAAA") + "\t" +
         ip;
}

// Answers Probe from a table; an address it does not know fails after the
// default probe timeout.
class FakeProber : public hostLatencyProber {
 public:
  explicit FakeProber(std::map<std::string, ProbeResult> results = {}) : results_(std::move(results)) {}

  ProbeResult Probe(std::string_view ip) const override {
    common::MutexLock lock(mu_);
    probed_.emplace_back(ip);
    cv_.notify_all();
    cv_.wait(mu_, [this] {
      mu_.AssertHeld();
      return !held_;
    });
    auto it = results_.find(std::string(ip));
    return it == results_.end() ? ProbeResult{std::chrono::milliseconds(750), false} : it->second;
  }

  std::vector<std::string> probed() const {
    common::MutexLock lock(mu_);
    return probed_;
  }

  // While held, every probe waits for Release.
  void Hold() {
    common::MutexLock lock(mu_);
    held_ = true;
  }
  void Release() {
    {
      common::MutexLock lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits until `n` probes have begun.
  void AwaitProbes(size_t n) const {
    common::MutexLock lock(mu_);
    cv_.wait(mu_, [&] {
      mu_.AssertHeld();
      return probed_.size() >= n;
    });
  }

 private:
  std::map<std::string, ProbeResult> results_;
  mutable common::Mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable std::vector<std::string> probed_ GUARDED_BY(mu_);
  bool held_ GUARDED_BY(mu_) = false;
};

// Answers each question with the records set for its lower-cased,
// fully qualified name (the question's name replaces "@" in them), or
// fails with "upstream down" when nothing is set. A question of a name
// with records of another type gets an empty NOERROR answer.
class FakeUpstream : public Upstream {
 public:
  struct Call {
    std::string name;
    uint16_t qtype;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // Records for name; each text may use "@" for the asked name.
  void Set(const std::string& name, std::vector<std::string> records) {
    common::MutexLock lock(mu_);
    answers_[common::ToLower(dnsmsg::Fqdn(name))] = std::move(records);
  }
  void Clear(const std::string& name) {
    common::MutexLock lock(mu_);
    answers_.erase(common::ToLower(dnsmsg::Fqdn(name)));
  }
  // Hands responses out without the response checks, as a faulty
  // upstream would.
  void SkipChecks() {
    common::MutexLock lock(mu_);
    check_ = false;
  }
  // While closed, Exchange waits until Open is called.
  void Close() {
    common::MutexLock lock(mu_);
    open_ = false;
  }
  void Open() {
    {
      common::MutexLock lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

  Result<dnsmsg::Message> Exchange(std::string_view name, uint16_t qtype) const override {
    common::MutexLock lock(mu_);
    calls_.push_back(Call{std::string(name), qtype});
    cv_.notify_all();
    cv_.wait(mu_, [this] {
      mu_.AssertHeld();
      return open_;
    });
    auto it = answers_.find(common::ToLower(dnsmsg::Fqdn(name)));
    if (it == answers_.end()) return Fail("upstream down");
    dnsmsg::Message query = dnsmsg::NewQuery(name, qtype);
    std::vector<std::string> records;
    for (std::string rr : it->second) {
      if (size_t at = rr.find('@'); at != std::string::npos) rr.replace(at, 1, dnsmsg::Fqdn(name));
      records.push_back(rr);
    }
    dnsmsg::Message resp = testing::Answer(query, records);
    if (auto valid = safe::ValidateDNSMessage(&resp, name, qtype); check_ && !valid) {
      return std::unexpected(valid.error());
    }
    return resp;
  }

  std::vector<Call> calls() const {
    common::MutexLock lock(mu_);
    return calls_;
  }
  // Waits until at least n calls were made; false after 10 seconds.
  bool WaitCalls(size_t n) const {
    common::MutexLock lock(mu_);
    return cv_.wait_for(mu_, std::chrono::seconds(10), [&] {
      mu_.AssertHeld();
      return calls_.size() >= n;
    });
  }

 private:
  mutable common::Mutex mu_;
  mutable std::condition_variable_any cv_;
  std::map<std::string, std::vector<std::string>> answers_ GUARDED_BY(mu_);
  mutable std::vector<Call> calls_ GUARDED_BY(mu_);
  bool open_ GUARDED_BY(mu_) = true;
  bool check_ GUARDED_BY(mu_) = true;
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_TEST_FAKES_H_
