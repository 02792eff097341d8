#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/time.h"
#include "dnscache/cache.h"
#include "dnscache/cache_file.h"
#include "dnscache/warm_hosts.h"
#include "network/escape.h"
#include "safe/atomic_write.h"
#include "state/user_state.h"
#include "testing/temp_dir.h"

namespace vntl {
namespace {

using namespace std::chrono_literals;

const Time kNow = Time::Unix(1700000000);

// A replaced file and the two versions its writer alternates between.
struct Writer {
  std::string name;
  mode_t mode;
  // Writes version 0 or 1 to path; the child exits on failure.
  std::function<Result<void>(const std::string& path, int version)> write;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// Many entries, so that one write takes many blocks and a kill can land
// in the middle of it.
std::vector<dnscache::Entry> entries(int version) {
  std::vector<dnscache::Entry> out;
  for (int i = 0; i < 400; ++i) {
    dnscache::Entry e;
    e.Name = "host" + std::to_string(i) + ".v" + std::to_string(version) + ".example.";
    e.QType = 1;
    e.Answers = {e.Name + "\t300\tIN\tA\t93.184." + std::to_string(i % 250) + "." + std::to_string(version + 1)};
    e.OriginalTTL = 300;
    e.CachedAt = kNow;
    e.ExpiresAt = kNow.Add(300s);
    e.LastAccess = kNow;
    out.push_back(e);
  }
  return out;
}

std::string serverConfiguration(int version) {
  std::string text = "-- generated for mode " + std::string(version ? "captive" : "active") + "\n";
  for (int i = 0; i < 2000; ++i) text += "policy.add(policy.suffix(policy.FORWARD('192.0.2." + std::to_string(i % 250) + "'), {todname('zone" + std::to_string(i) + ".example.')}))\n";
  return text;
}

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"server_configuration", 0644,
       [](const std::string& path, int v) { return safe::AtomicWrite(path, serverConfiguration(v), 0644); }},
      {"warm_hosts", 0644,
       [](const std::string& path, int v) {
         return safe::AtomicWrite(path, dnscache::warmHostsText(entries(v), kNow, 0, nullptr), 0644);
       }},
      {"cache_file", 0600,
       [](const std::string& path, int v) {
         dnscache::Cache cache(1000, [] { return kNow; });
         cache.ReplaceAll(entries(v), 1);
         return dnscache::SaveFile(path, cache, [] { return kNow; });
       }},
      {"escape_state", 0600,
       [](const std::string& path, int v) {
         network::EscapeState st;
         st.Active = v == 1;
         if (st.Active) {
           st.WiFiService = "Wi-Fi";
           st.UsedDHCPServers = {"192.168.1.1", "192.168.1.2"};
           st.PreviousSystemDNS = {"1.1.1.1"};
         }
         return safe::AtomicWrite(path, network::encodeEscapeState(st), 0600);
       }},
      {"user_state", 0600,
       [](const std::string& path, int v) {
         state::UserState user;
         user.Enabled = v == 0;
         for (int i = 0; i < 50; ++i) user.FeatureOverrides["feature" + std::to_string(i)] = (i + v) % 2 == 0;
         if (v == 1) user.TempDisable.Start(15min, kNow);
         return state::SaveUser(path, user);
       }},
  };
  return all;
}

// Writes both versions once to learn their exact bytes.
std::vector<std::string> versions(const Writer& w, const testing::TempDir& dir) {
  std::vector<std::string> out;
  for (int v = 0; v < 2; ++v) {
    std::string path = dir.Path("probe-" + w.name);
    EXPECT_TRUE(w.write(path, v).has_value());
    out.push_back(*common::ReadFile(path));
    std::filesystem::remove(path);
  }
  return out;
}

std::vector<std::string> folderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  return names;
}

class KillWriterTest : public ::testing::TestWithParam<Writer> {};

// The child rewrites the file over and over; the parent kills it after a
// random pause, then looks at the file as a restarted agent would: whole,
// one of the two versions, its mode kept, and after the sweep of stale
// temporaries nothing else in the folder.
TEST_P(KillWriterTest, FileIsOldOrNewAfterSigkill) {
  const Writer& w = GetParam();
  testing::TempDir tmp;
  std::vector<std::string> want = versions(w, tmp);
  ASSERT_NE(want[0], want[1]);
  std::string dir = tmp.MakeDir("state");
  std::string path = dir + "/" + w.name;
  ASSERT_TRUE(w.write(path, 0).has_value());

  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pauseMicros(0, 3000);

  // At least 20 kills however slow the machine is, and as many more as two
  // seconds allow, up to 300.
  int kills = 0, leftTemporaries = 0;
  auto until = std::chrono::steady_clock::now() + 2s;
  while (kills < 300 && (kills < 20 || std::chrono::steady_clock::now() < until)) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int v = 1;; v ^= 1) {
        if (!w.write(path, v)) _exit(1);
      }
    }
    usleep(pauseMicros(rng));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
    ++kills;

    auto got = common::ReadFile(path);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_TRUE(*got == want[0] || *got == want[1]) << "torn file after " << kills << " kills, "
                                                   << got->size() << " bytes";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, w.mode);

    if (folderNames(dir).size() > 1) ++leftTemporaries;
    safe::SweepStaleTemporaries({dir}, Time::Now().Add(safe::kStaleTemporaryAge + 1min));
    ASSERT_EQ(folderNames(dir), std::vector<std::string>{w.name});
  }
  RecordProperty("kills", kills);
  RecordProperty("left_temporaries", leftTemporaries);
}

INSTANTIATE_TEST_SUITE_P(AgentFiles, KillWriterTest, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) { return info.param.name; });

}  // namespace
}  // namespace vntl
