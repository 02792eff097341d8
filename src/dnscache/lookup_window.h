#ifndef VNTL_DNSCACHE_LOOKUP_WINDOW_H_
#define VNTL_DNSCACHE_LOOKUP_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "dnscache/upstream.h"
#include "dnsmsg/message.h"

namespace vntl::dnscache {

// One question of a batch of lookups.
struct Question {
  std::string name;
  uint16_t qtype = 0;
};

// Receives the outcome of question i of the batch.
using LookupHandler = std::function<void(size_t i, Result<dnsmsg::Message> response)>;

// lookupWindow looks every question up at `up` with at most `window`
// lookups waiting at once, and hands each outcome to `handle` in the
// calling thread, in the order the answers come back, before it returns.
// With an asynchronous upstream no thread is made: the lookups wait on the
// upstream's connections, the connection thread starts the next lookup as
// each answer comes in, and the calling thread is woken once per batch of
// answers rather than once per answer. Otherwise up to `window` threads of
// the call (256 at most) wait in Exchange. Once `stop()` returns true no further lookup
// is started; the outcomes of those under way are still handled.
void lookupWindow(const Upstream& up, const std::vector<Question>& questions, size_t window,
                  const LookupHandler& handle, const std::function<bool()>& stop);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_LOOKUP_WINDOW_H_
