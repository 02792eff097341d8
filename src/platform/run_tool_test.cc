#include "platform/run_tool.h"

#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace vntl::platform {
namespace {

using namespace std::chrono_literals;

// What each member of the family asks of the runner: which streams are
// kept, whether standard error joins standard output, and the limit.
TEST(RunToolTest, TheNameSaysWhereStandardErrorGoes) {
  RunOptions seen;
  CommandRunner recorder = [&](const std::vector<std::string>&, const RunOptions& o) {
    seen = o;
    RunResult r;
    r.out = "text";
    return r;
  };
  struct Case {
    const char* name;
    std::function<void()> run;
    Stdio out, err;
    bool combine;
  } cases[] = {
      {"RunOutput", [&] { EXPECT_EQ(RunOutput(recorder, {"t"}, 7s).out, "text"); }, Stdio::kCapture, Stdio::kNull,
       false},
      {"RunCombinedOutput", [&] { EXPECT_EQ(RunCombinedOutput(recorder, {"t"}, 7s).out, "text"); }, Stdio::kCapture,
       Stdio::kCapture, true},
      {"RunSilent", [&] { EXPECT_TRUE(RunSilent(recorder, {"t"}, 7s)); }, Stdio::kNull, Stdio::kNull, false},
  };
  for (const Case& c : cases) {
    seen = RunOptions{};
    c.run();
    EXPECT_EQ(seen.in, Stdio::kNull) << c.name;
    EXPECT_EQ(seen.out, c.out) << c.name;
    EXPECT_EQ(seen.err, c.err) << c.name;
    EXPECT_EQ(seen.combine, c.combine) << c.name;
    EXPECT_EQ(seen.timeout, std::optional<Duration>(7s)) << c.name;
  }
}

}  // namespace
}  // namespace vntl::platform
