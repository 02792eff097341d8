#include "common/time.h"

#include <gtest/gtest.h>

namespace vntl {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(TimeTest, ZeroValuePrintsYearOne) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00Z");
  auto parsed = Time::Parse("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->IsZero());
  EXPECT_FALSE(Time::Unix(0).IsZero());
}

TEST(TimeTest, FormatDropsTrailingZerosAndShowsOffset) {
  struct Case {
    Time t;
    const char* want;
  } cases[] = {
      {Time::Unix(0), "1970-01-01T00:00:00Z"},
      {Time::Unix(1700000000, 120000000), "2023-11-14T22:13:20.12Z"},
      {Time::Unix(1700000000, 1), "2023-11-14T22:13:20.000000001Z"},
      {Time::Unix(1700000000).WithOffset(3600), "2023-11-14T23:13:20+01:00"},
      {Time::Unix(1700000000).WithOffset(-(9 * 3600 + 30 * 60)), "2023-11-14T12:43:20-09:30"},
      {Time::Unix(951782400), "2000-02-29T00:00:00Z"},
      {Time::Unix(-1, 500000000), "1969-12-31T23:59:59.5Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.t.Format(), c.want);
}

TEST(TimeTest, ParseRoundTripsAndKeepsTheInstant) {
  const char* texts[] = {"2026-12-15T10:28:41.123456789Z", "2026-12-15T11:28:41.5+01:00",
                         "1999-12-31T23:59:59-05:00"};
  for (const char* text : texts) {
    auto t = Time::Parse(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_EQ(t->Format(), text);
  }
  EXPECT_EQ(*Time::Parse("2026-12-15T11:28:41+01:00"), *Time::Parse("2026-12-15T10:28:41Z"));
}

TEST(TimeTest, ParseRefusesMalformedTexts) {
  const char* bad[] = {"", "2026-12-15", "2026-12-15T10:28:41", "2026-13-01T00:00:00Z",
                       "2026-02-29T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T10:28:41.Z",
                       "2026-12-15T10:28:41Zjunk", "2026-12-15 10:28:41Z"};
  for (const char* text : bad) EXPECT_FALSE(Time::Parse(text).has_value()) << text;
  EXPECT_EQ(Time::Parse("x").error().message(), R"(parsing time "x" as "2006-01-02T15:04:05Z07:00")");
}

TEST(TimeTest, Arithmetic) {
  Time t = Time::Unix(100, 900000000);
  Time later = t.Add(nanoseconds(200000000));
  EXPECT_EQ(later.UnixSeconds(), 101);
  EXPECT_EQ(later.Nanosecond(), 100000000);
  EXPECT_EQ(later.Sub(t), nanoseconds(200000000));
  EXPECT_TRUE(t.Before(later));
  EXPECT_TRUE(later.After(t));
  EXPECT_EQ(t.Add(-hours(1)).Sub(t), -hours(1));
  EXPECT_EQ(t.WithOffset(3600), t);
}

TEST(TimeTest, DifferencesBeyondADurationSaturate) {
  Time now = Time::Unix(1700000000, 5);
  auto far = Time::Parse("4052-12-15T23:15:00.5+01:00");
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->Sub(now), Duration::max());
  EXPECT_EQ(now.Sub(*far), Duration::min());
  EXPECT_EQ(Time().Sub(now), Duration::min());  // the zero time, year 1
  // Just inside the range the difference is exact.
  Time edge = now.Add(Duration::max());
  EXPECT_EQ(edge.Sub(now), Duration::max());
  EXPECT_EQ(now.Add(Duration::min()).Sub(now), Duration::min());
  EXPECT_EQ(edge.Add(-Duration::max()), now);
}

}  // namespace
}  // namespace vntl
