#ifndef VNTL_COMMON_TIME_H_
#define VNTL_COMMON_TIME_H_

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vntl {

using Duration = std::chrono::nanoseconds;

// The instant a blocking step must be done by, on the monotonic clock, so
// that one limit can cover several steps (connect, handshake, write, read)
// and a change of the wall clock never moves it.
using Deadline = std::chrono::steady_clock::time_point;

// Time is an instant with nanosecond precision and the UTC offset it is
// shown in. The default value is the zero time, which prints as
// 0001-01-01T00:00:00Z and is distinct from every real clock reading.
// Comparisons look at the instant only, never at the offset.
class Time {
 public:
  Time() = default;

  // The current time in the machine's local offset.
  static Time Now();
  static Time Unix(int64_t sec, int64_t nsec = 0);

  bool IsZero() const { return sec_ == kZeroSec && nsec_ == 0; }
  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanosecond() const { return nsec_; }
  // Seconds east of UTC used when formatting.
  int32_t Offset() const { return offset_; }

  Time Add(Duration d) const;
  // The time from other to this one; Duration::max() or min() when that
  // is beyond a Duration's range.
  Duration Sub(const Time& other) const;
  Time UTC() const;
  Time WithOffset(int32_t offset_seconds) const;

  bool Before(const Time& o) const { return *this < o; }
  bool After(const Time& o) const { return o < *this; }
  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }

  // RFC 3339 with up to nine fractional digits, trailing zeros dropped;
  // "Z" for UTC, "+01:00" style otherwise.
  std::string Format() const;
  // Accepts what Format produces and any other RFC 3339 time.
  static Result<Time> Parse(std::string_view text);

 private:
  static constexpr int64_t kZeroSec = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t sec_ = kZeroSec;
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

// An injectable source of the current time; logic that waits for expiry
// takes one so tests can move time without sleeping.
using Clock = std::function<Time()>;
Clock SystemClock();

}  // namespace vntl

#endif  // VNTL_COMMON_TIME_H_
