#include "common/time.h"

#include <time.h>

#include <fmt/format.h>

#include "common/quote.h"

namespace vntl {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysIn(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Parses exactly n decimal digits at text[*pos].
bool Digits(std::string_view text, size_t* pos, size_t n, int64_t* out) {
  if (*pos + n > text.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *out = v;
  return true;
}

bool Expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

Time Time::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  localtime_r(&ts.tv_sec, &local);
  Time t = Unix(ts.tv_sec, ts.tv_nsec);
  t.offset_ = static_cast<int32_t>(local.tm_gmtoff);
  return t;
}

Time Time::Unix(int64_t sec, int64_t nsec) {
  Time t;
  t.sec_ = sec + FloorDiv(nsec, 1'000'000'000);
  t.nsec_ = static_cast<int32_t>(nsec - FloorDiv(nsec, 1'000'000'000) * 1'000'000'000);
  return t;
}

Time Time::Add(Duration d) const {
  // Split first: nanoseconds plus a duration near its limit would overflow.
  const int64_t n = d.count();
  Time t = Unix(sec_ + n / 1'000'000'000, static_cast<int64_t>(nsec_) + n % 1'000'000'000);
  t.offset_ = offset_;
  return t;
}

Duration Time::Sub(const Time& o) const {
  // Instants about 292 years apart or more are further apart than a
  // Duration reaches (times read from files may lie in any year up to
  // 9999): the difference saturates at the limit, as Go's does.
  const int64_t dsec = sec_ - o.sec_;
  int64_t ns = 0;
  if (__builtin_mul_overflow(dsec, int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, int64_t{nsec_ - o.nsec_}, &ns)) {
    return dsec < 0 ? Duration::min() : Duration::max();
  }
  return Duration(ns);
}

Time Time::UTC() const { return WithOffset(0); }

Time Time::WithOffset(int32_t offset_seconds) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  return t;
}

std::string Time::Format() const {
  const int64_t local = sec_ + offset_;
  const int64_t days = FloorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  const Civil c = CivilFromDays(days);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                                secs / 3600, secs / 60 % 60, secs % 60);
  if (nsec_ != 0) {
    std::string frac = fmt::format("{:09d}", nsec_);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (offset_ == 0) return out + "Z";
  const int32_t abs = offset_ < 0 ? -offset_ : offset_;
  return out + fmt::format("{}{:02d}:{:02d}", offset_ < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
}

Result<Time> Time::Parse(std::string_view text) {
  auto bad = [&] {
    return Failf("parsing time {} as \"2006-01-02T15:04:05Z07:00\"", common::Quote(text));
  };
  size_t p = 0;
  int64_t y, mo, d, h, mi, s;
  if (!Digits(text, &p, 4, &y) || !Expect(text, &p, '-') || !Digits(text, &p, 2, &mo) ||
      !Expect(text, &p, '-') || !Digits(text, &p, 2, &d) || !Expect(text, &p, 'T') ||
      !Digits(text, &p, 2, &h) || !Expect(text, &p, ':') || !Digits(text, &p, 2, &mi) ||
      !Expect(text, &p, ':') || !Digits(text, &p, 2, &s)) {
    return bad();
  }
  if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, static_cast<unsigned>(mo)) || h > 23 || mi > 59 || s > 59) {
    return bad();
  }
  int64_t nsec = 0;
  if (p < text.size() && text[p] == '.') {
    ++p;
    size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
      if (digits < 9) nsec = nsec * 10 + (text[p] - '0');
      ++digits, ++p;
    }
    if (digits == 0) return bad();
    for (size_t i = digits; i < 9; ++i) nsec *= 10;
  }
  int64_t offset = 0;
  if (p < text.size() && text[p] == 'Z') {
    ++p;
  } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    const bool neg = text[p++] == '-';
    int64_t oh, om;
    if (!Digits(text, &p, 2, &oh) || !Expect(text, &p, ':') || !Digits(text, &p, 2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return bad();
  }
  if (p != text.size()) return bad();
  const int64_t local = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                        h * 3600 + mi * 60 + s;
  Time t = Unix(local - offset, nsec);
  t.offset_ = static_cast<int32_t>(offset);
  return t;
}

Clock SystemClock() { return [] { return Time::Now(); }; }

}  // namespace vntl
