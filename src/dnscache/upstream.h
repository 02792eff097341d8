#ifndef VNTL_DNSCACHE_UPSTREAM_H_
#define VNTL_DNSCACHE_UPSTREAM_H_

#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "dnsmsg/message.h"

namespace vntl::dnscache {

// Upstream answers DNS questions for the cache manager. Resolver is the
// real one; tests put their own in its place. Implementations must allow
// any number of threads to call Exchange at once.
class Upstream {
 public:
  virtual ~Upstream() = default;

  // Exchange looks (name, qtype) up and returns a response that passed the
  // response checks for that question, or an error.
  virtual Result<dnsmsg::Message> Exchange(std::string_view name, uint16_t qtype) const = 0;
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_UPSTREAM_H_
