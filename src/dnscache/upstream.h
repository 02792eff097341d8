#ifndef VNTL_DNSCACHE_UPSTREAM_H_
#define VNTL_DNSCACHE_UPSTREAM_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/error.h"
#include "dnsmsg/message.h"

namespace vntl::dnscache {

// Receives the outcome of one asynchronous lookup.
using ExchangeDone = std::function<void(Result<dnsmsg::Message> response)>;

// Upstream answers DNS questions, a name and a type, for the cache manager
// and its health probes, with responses that passed the checks for that
// question. Resolver is the real one (its DNS-over-TLS connections are
// TLSPipelines, which only carry messages); tests put their own in its
// place. Implementations must allow any number of threads to call
// Exchange at once.
class Upstream {
 public:
  virtual ~Upstream() = default;

  // Exchange looks (name, qtype) up and returns a response that passed the
  // response checks for that question, or an error.
  virtual Result<dnsmsg::Message> Exchange(std::string_view name, uint16_t qtype) const = 0;

  // Whether ExchangeAsync starts lookups without blocking its caller, so
  // that one thread can keep many of them waiting at once.
  virtual bool Asynchronous() const { return false; }
  // ExchangeAsync is Exchange with the outcome handed to done, which runs
  // exactly once: on a thread of the upstream's when Asynchronous() holds
  // (it must not block there), otherwise in the caller's thread before
  // ExchangeAsync returns. The upstream must outlive the call of done.
  virtual void ExchangeAsync(std::string_view name, uint16_t qtype, ExchangeDone done) const {
    done(Exchange(name, qtype));
  }
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_UPSTREAM_H_
