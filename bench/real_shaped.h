#ifndef VNTL_BENCH_REAL_SHAPED_H_
#define VNTL_BENCH_REAL_SHAPED_H_

#include <string>
#include <vector>

#include "common/time.h"
#include "dnscache/entry.h"

namespace vntl::bench {

// RealShapedEntries makes n cache entries shaped like those of a user's
// cache: names of realistic length (services, CDNs, trackers under a few
// hundred sites), most answers with 2 to 8 A or AAAA records, about one in
// five behind a CNAME chain of one or two links, lifetimes from a minute
// to an hour, every record in the library's text form. The same n always
// gives the same entries. Each was cached at `now` minus a part of its
// lifetime, so none has expired.
std::vector<dnscache::Entry> RealShapedEntries(int n, Time now);

}  // namespace vntl::bench

#endif  // VNTL_BENCH_REAL_SHAPED_H_
