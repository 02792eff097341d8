// The openers start the macOS tools and never wait for them; a start that
// fails moves the Wi-Fi opener on to its next target.
#include "platformset/darwin_opener.h"

#include <gtest/gtest.h>

#include "platformset/test_darwin.h"

namespace vntl::platformset {
namespace {

using testing::SimulatedMac;
using Outcome = SimulatedMac::OpenOutcome;

class DarwinOpenerTest : public ::testing::Test {
 protected:
  // The targets "open" was run with, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> targets;
    for (const SimulatedMac::Call& c : mac.CallsTo("open")) targets.push_back(c.size() == 2 ? c[1] : "?");
    return targets;
  }

  SimulatedMac mac;
  platform::DarwinTools tools = SimulatedDarwinTools(mac);
  DarwinOpener opener{tools};
};

TEST_F(DarwinOpenerTest, FileURLGoesToTheFileOpeningToolAsItsOnlyArgument) {
  const std::string url = "file:///Users/me/Library/Application%20Support/Vantrel/help/index.html";
  EXPECT_TRUE(opener.OpenFileURL(url));
  EXPECT_EQ(mac.Calls(), (std::vector<SimulatedMac::Call>{{"open", url}}));

  // Only a failed start counts; what the tool does afterwards is its own.
  mac.SetOpenOutcome(url, Outcome::kExitsNonZero);
  EXPECT_TRUE(opener.OpenFileURL(url));
  mac.SetOpenOutcome(url, Outcome::kFailsToStart);
  Result<void> failed = opener.OpenFileURL(url);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "fork/exec " + tools.fileOpen + ": exec format error");
}

TEST_F(DarwinOpenerTest, WiFiTargetsAreTriedInOrderUntilOneStarts) {
  const std::vector<std::string>& t = tools.wifiSettings;
  ASSERT_EQ(t.size(), 3u);
  struct Case {
    std::string name;
    std::vector<Outcome> outcomes;  // of the three targets
    std::vector<std::string> opened;
    bool ok;
  } cases[] = {
      {"first starts", {Outcome::kOpens, Outcome::kOpens, Outcome::kOpens}, {t[0]}, true},
      {"first starts but complains", {Outcome::kExitsNonZero, Outcome::kOpens, Outcome::kOpens}, {t[0]}, true},
      {"first fails to start", {Outcome::kFailsToStart, Outcome::kOpens, Outcome::kOpens}, {t[1]}, true},
      {"two fail to start", {Outcome::kFailsToStart, Outcome::kFailsToStart, Outcome::kExitsNonZero}, {t[2]}, true},
      {"none starts", {Outcome::kFailsToStart, Outcome::kFailsToStart, Outcome::kFailsToStart}, {}, false},
  };
  for (const Case& c : cases) {
    mac.ClearCalls();
    for (size_t i = 0; i < t.size(); ++i) mac.SetOpenOutcome(t[i], c.outcomes[i]);
    Result<void> got = opener.OpenWiFiSettings();
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    EXPECT_EQ(Opened(), c.opened) << c.name;
    if (!c.ok) {
      EXPECT_EQ(got.error().message(), "fork/exec " + tools.open + ": exec format error") << c.name;
    }
  }
}

}  // namespace
}  // namespace vntl::platformset
