#include "dnscache/query_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <random>
#include <thread>

#include "common/file.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dnscache/test_query_name_pattern.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Line(const std::string& name, const std::string& type = "A") {
  return "\"2024-05-01T09:30:00Z\" \"" + type + "\" \"" + name + "\"\n";
}

void Append(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

TEST(QueryLogTest, ExtractQueryName) {
  struct Case {
    std::string line, want;
  } cases[] = {
      {R"("2024-05-01T09:30:00Z" "A" "example.com.")", "example.com"},
      {R"("2024-05-01T09:30:00Z" "AAAA" "Mixed.Case.example")", "Mixed.Case.example"},
      {R"("" "" "x.example.")", "x.example"},
      {R"("t" "A" "first.example." "second.example.")", "first.example"},
      {R"("a" "b" "c" "d" "e")", "c"},
      {R"(prefix "t" "A" "p.example." suffix)", "p.example"},
      {"\"t\"\t\"A\"  \t\"tabs.example.\"", "tabs.example"},
      {R"("t" "A" " spaced.example. ")", "spaced.example"},
      {R"("t" "A" "two.dots..")", "two.dots."},
      {"\"t\" \"A\" \"\xff\xfe.example.\"", "\xff\xfe.example"},
      {R"("t" "A" ".")", ""},
      {R"("t" "A" "")", ""},
      {R"("t" "only-two.example.")", ""},
      {R"("t""A""no-space.example.")", ""},
      {"no quotes at all", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractQueryName(c.line), c.want) << c.line;
}

// The scanner against the expression it stands in for, over lines built
// from the pieces that matter (quotes, every kind of white space and its
// neighbours, dots, bytes of all values) and over random bytes.
TEST(QueryLogTest, ScannerGivesWhatTheExpressionGives) {
  const std::vector<std::string> pieces = {"\"", "\"\"", " ", "\t", "\n", "\f", "\r", "\v", "\xa0", "\x85",
                                           "a", "x.example.", ".", "  ", "\" \"", "\x00", "\xff", "\"a\""};
  std::mt19937 rng(20261215);
  auto check = [](const std::string& line) {
    std::optional<std::string_view> want = queryNameFieldByPattern(line);
    std::optional<std::string_view> got = queryNameField(line);
    ASSERT_EQ(got.has_value(), want.has_value()) << ::testing::PrintToString(line);
    if (want) {
      // The same bytes of the same line, not only equal text.
      EXPECT_EQ(got->data(), want->data()) << ::testing::PrintToString(line);
      EXPECT_EQ(got->size(), want->size()) << ::testing::PrintToString(line);
    }
  };
  int matched = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    int n = static_cast<int>(rng() % 14);
    for (int k = 0; k < n; ++k) line += pieces[rng() % pieces.size()];
    check(line);
    if (queryNameFieldByPattern(line)) ++matched;
  }
  for (int i = 0; i < 20000; ++i) {
    std::string line(rng() % 64, '\0');
    for (char& c : line) c = static_cast<char>(rng() % 4 == 0 ? '"' : rng() % 256);
    check(line);
  }
  // Hostile: many quotes, long white space runs, near-misses.
  check(std::string(100000, '"'));
  check(std::string(50000, ' ') + "\"a\"" + std::string(50000, ' ') + "\"b\" \"c\"");
  std::string nearMisses;
  for (int i = 0; i < 10000; ++i) nearMisses += "\"t\" \"A\"x";
  check(nearMisses + "\"t\" \"A\" \"late.example.\"");
  EXPECT_GT(matched, 1000);  // the generator does reach the matching lines
}

class ReadNewLinesTest : public ::testing::Test {
 protected:
  QueryLogPass Read() {
    return readNewLines(path_, pos_, [this](const std::string& name) { names_.push_back(name); });
  }
  std::vector<std::string> TakeNames() { return std::exchange(names_, {}); }

  testing::TempDir dir_;
  std::string path_ = dir_.Path("logs/dns-queries.log");
  QueryLogPosition pos_;
  std::vector<std::string> names_;
};

TEST_F(ReadNewLinesTest, ReadsTheWholeLogFirstThenOnlyAppendedLines) {
  dir_.WriteFile("logs/dns-queries.log", Line("a.example.") + "garbage line\r\n" + Line("b.example.", "AAAA"));
  QueryLogPass pass = Read();
  EXPECT_FALSE(pass.err.has_value());
  EXPECT_EQ(pass.lines, 3);
  EXPECT_THAT(TakeNames(), ElementsAre("a.example", "b.example"));

  pass = Read();
  EXPECT_EQ(pass.lines, 0);
  EXPECT_THAT(TakeNames(), IsEmpty());

  // A carriage return before the line feed, and a last line still without one.
  Append(path_, "\"t\" \"A\" \"c.example.\"\r\n\"t\" \"A\" \"d.example\"");
  pass = Read();
  EXPECT_EQ(pass.lines, 2);
  EXPECT_THAT(TakeNames(), ElementsAre("c.example", "d.example"));
  EXPECT_EQ(pos_.offset, static_cast<int64_t>(common::ReadFile(path_)->size()));
}

TEST_F(ReadNewLinesTest, ATruncatedOrReplacedLogIsReadFromItsStart) {
  dir_.WriteFile("logs/dns-queries.log", Line("old-1.example.") + Line("old-2.example.") + Line("old-3.example."));
  Read();
  TakeNames();

  // Cut back below the read position, as the server does at its size limit.
  ASSERT_TRUE(common::WriteFile(path_, Line("after-truncation.example."), 0644));
  EXPECT_EQ(Read().lines, 1);
  EXPECT_THAT(TakeNames(), ElementsAre("after-truncation.example"));

  // Rotated: another file now has the name, already longer than the
  // position reached in the old one.
  std::string rotated = dir_.WriteFile("logs/next.log", Line("new-1.example.") + Line("new-2.example.") +
                                                            Line("new-3.example.") + Line("new-4.example."));
  ASSERT_EQ(std::rename(rotated.c_str(), path_.c_str()), 0);
  EXPECT_EQ(Read().lines, 4);
  EXPECT_THAT(TakeNames(), ElementsAre("new-1.example", "new-2.example", "new-3.example", "new-4.example"));
}

// The server moves a full log aside and starts a new one, possibly more
// than once between two passes: every line written before is still read,
// each once.
TEST_F(ReadNewLinesTest, RotationLosesNoLineWrittenBeforeIt) {
  const std::string rotated = path_ + std::string(kRotatedQueryLogSuffix);
  dir_.WriteFile("logs/dns-queries.log", Line("a1.example.") + Line("a2.example."));
  Read();
  EXPECT_THAT(TakeNames(), ElementsAre("a1.example", "a2.example"));

  // More lines, then moved aside before this reader saw them.
  Append(path_, Line("a3.example."));
  ASSERT_EQ(std::rename(path_.c_str(), rotated.c_str()), 0);
  dir_.WriteFile("logs/dns-queries.log", Line("b1.example."));
  EXPECT_EQ(Read().lines, 2);
  EXPECT_THAT(TakeNames(), ElementsAre("a3.example", "b1.example"));

  // Twice between two passes: the first moved file went, the second
  // holds a whole log never read.
  Append(path_, Line("b2.example."));
  ASSERT_EQ(std::rename(path_.c_str(), rotated.c_str()), 0);
  dir_.WriteFile("logs/dns-queries.log", Line("c1.example."));
  ASSERT_EQ(std::rename(path_.c_str(), rotated.c_str()), 0);
  dir_.WriteFile("logs/dns-queries.log", Line("d1.example."));
  EXPECT_EQ(Read().lines, 3);
  EXPECT_THAT(TakeNames(), ElementsAre("b2.example", "c1.example", "d1.example"));

  // Removed: what was appended before still counts.
  Append(path_, Line("d2.example."));
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_TRUE(Read().err.has_value());
  EXPECT_THAT(TakeNames(), ElementsAre("d2.example"));
  EXPECT_EQ(Read().lines, 0);
}

TEST(QueryNameBatchTest, KeepsEachNameOnceInTheOrderOfItsLastLineUpToTheLimit) {
  QueryNameBatch batch(3);
  for (const char* name : {"a", "b", "a", "c", "d", "b"}) batch.Add(name);
  EXPECT_THAT(batch.Take(), ElementsAre("c", "d", "b"));
  EXPECT_THAT(batch.Take(), IsEmpty());
  batch.Add("e");
  EXPECT_THAT(batch.Take(), ElementsAre("e"));
}

TEST_F(ReadNewLinesTest, AMissingLogFailsAndTheNextOneIsReadWhole) {
  QueryLogPass pass = Read();
  ASSERT_TRUE(pass.err.has_value());
  EXPECT_EQ(pass.err->message(), "open " + path_ + ": no such file or directory");
  EXPECT_EQ(pass.lines, 0);

  dir_.WriteFile("logs/dns-queries.log", Line("one.example.") + Line("two.example."));
  Read();
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_TRUE(Read().err.has_value());
  // Written anew after a gap: its start is not skipped, even at the size
  // the old log had.
  dir_.WriteFile("logs/dns-queries.log", Line("six.example.") + Line("ten.example."));
  EXPECT_EQ(Read().lines, 2);
  EXPECT_THAT(TakeNames(), ElementsAre("one.example", "two.example", "six.example", "ten.example"));
}

TEST_F(ReadNewLinesTest, ALineOfOneMebibyteStopsThePass) {
  const std::string longest(kQueryLogMaxLine - 1, 'x');  // with its line feed, exactly the limit
  dir_.WriteFile("logs/dns-queries.log", Line("before.example.") + longest + "\n" + Line("after.example.") +
                                             std::string(kQueryLogMaxLine, 'y') + "\n" + Line("never.example."));
  QueryLogPass pass = Read();
  ASSERT_TRUE(pass.err.has_value());
  EXPECT_EQ(pass.err->message(), "query log line too long");
  EXPECT_EQ(pass.lines, 3);
  EXPECT_THAT(TakeNames(), ElementsAre("before.example", "after.example"));
}

// Collects the names a tailing task hands on, for the test thread to wait
// on.
class NameCollector {
 public:
  QueryNameCallback Callback() {
    return [this](const std::string& name) {
      common::MutexLock lock(mu_);
      names_.push_back(name);
      cv_.notify_all();
    };
  }
  bool WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
    common::MutexLock lock(mu_);
    return cv_.wait_for(mu_, limit, [&] {
      mu_.AssertHeld();
      return names_.size() >= n;
    });
  }
  std::vector<std::string> Names() {
    common::MutexLock lock(mu_);
    return names_;
  }

 private:
  common::Mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::string> names_ GUARDED_BY(mu_);
};

TEST(TailQueryLogTest, FollowsTheLogUntilCancelled) {
  testing::TempDir dir;
  std::string path = dir.WriteFile("dns-queries.log", Line("first.example.") + Line("second.example."));
  NameCollector names;
  QueryLogWaits waits{milliseconds(5), milliseconds(5), milliseconds(5)};
  std::jthread tail([&](std::stop_token stop) { tailQueryLog(stop, path, names.Callback(), {}, waits); });
  ASSERT_TRUE(names.WaitFor(2));
  Append(path, Line("third.example."));
  ASSERT_TRUE(names.WaitFor(3));
  tail.request_stop();
  tail.join();
  EXPECT_THAT(names.Names(), ElementsAre("first.example", "second.example", "third.example"));
}

TEST(TailQueryLogTest, AChangeOfTheLogWakesTheTaskAtOnce) {
  testing::TempDir dir;
  std::string path = dir.Path("logs/dns-queries.log");
  ASSERT_TRUE(common::MkdirAll(dir.Path("logs"), 0700).has_value());
  NameCollector names;
  // Timed passes only after a minute: within the test, only a change can
  // wake the task.
  QueryLogWaits waits{std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::seconds(60)};
  std::jthread tail([&](std::stop_token stop) { tailQueryLog(stop, path, names.Callback(), {}, waits); });
  std::this_thread::sleep_for(milliseconds(50));
  Append(path, Line("created.example."));  // the log appears
  ASSERT_TRUE(names.WaitFor(1, std::chrono::seconds(5)));
  Append(path, Line("appended.example."));
  ASSERT_TRUE(names.WaitFor(2, std::chrono::seconds(5)));
  // Another file of the folder does not count, the log's next line does.
  dir.WriteFile("logs/other.log", Line("other.example."));
  Append(path, Line("last.example."));
  ASSERT_TRUE(names.WaitFor(3, std::chrono::seconds(5)));
  tail.request_stop();  // also ends the minute-long wait
  tail.join();
  EXPECT_THAT(names.Names(), ElementsAre("created.example", "appended.example", "last.example"));
}

TEST(TailQueryLogTest, ReturnsAtOnceWithoutACallback) {
  // Not cancelled: without a callback there is nothing to follow.
  tailQueryLog(std::stop_token(), "/nonexistent/dns-queries.log", nullptr);
}

}  // namespace
}  // namespace vntl::dnscache
