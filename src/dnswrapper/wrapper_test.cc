/*
 * Tests the DNS wrapper in two layers. The first calls its pure steps directly: argument parsing,
 * the configuration check, preparing the run folder, and the server's argument list and
 * environment. The second runs the built program as a child process, inside a network of its own
 * for each test. The process it execs writes its pid, arguments, environment, inherited
 * descriptors and capabilities to files named from PROBE_OUT. Refusal tests check the exit code,
 * the exact combined output, and that no such file appears, proving the server never started.
 */
#include "dnswrapper/wrapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platform/process.h"
#include "testing/dns/netns.h"
#include "testing/temp_dir.h"
#include "testing/build_tree.h"

namespace vntl::dnswrapper {
namespace {

// The program under test, in this build tree.
std::string ProbePath() { return testing::BuildTreePath(VNTL_WRAPPER_PROBE); }

// Only the exact pair "-conf PATH" with a non-empty PATH is accepted; a joined "=" form, a double
// dash, a short flag or a trailing word is refused, and the message quotes the first unexpected
// word.
TEST(ParseArgsTest, AcceptsOnlyConfPath) {
  EXPECT_EQ(*ParseArgs({"-conf", "/x/conf"}), "/x/conf");
  const struct {
    std::vector<std::string> args;
    const char* want;
  } refused[] = {
      {{}, "no arguments"},
      {{"-conf"}, "-conf needs a configuration path"},
      {{"-conf", ""}, "-conf needs a configuration path"},
      {{"-c", "/x/conf"}, "unexpected argument \"-c\""},
      {{"-conf=/x/conf"}, "unexpected argument \"-conf=/x/conf\""},
      {{"--conf", "/x/conf"}, "unexpected argument \"--conf\""},
      {{"-conf", "/x/conf", "-v"}, "unexpected argument \"-v\""},
  };
  // Asserting failure before reading error() keeps a wrongly accepted form from reading an error
  // out of a successful result, and streams the expected message to show which case broke.
  for (const auto& c : refused) {
    auto r = ParseArgs(c.args);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

// A regular file comes back as the same path; a missing path fails with a stat-style message and a
// directory with "not a regular file", both naming the path.
TEST(CheckConfigTest, NeedsARegularFile) {
  testing::TempDir tmp;
  std::string conf = tmp.WriteFile("conf", "-- config\n");
  EXPECT_EQ(*CheckConfig(conf), conf);
  auto missing = CheckConfig(tmp.Path("nope"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "stat " + tmp.Path("nope") + ": no such file or directory");
  auto dir = CheckConfig(tmp.path());
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(), "configuration " + tmp.path() + " is not a regular file");
}

// The run folder is the configuration path with ".run" appended, so it sits in the same folder as
// the configuration.
TEST(PrepareRunDirTest, CreatesAPrivateFolderBesideTheConfig) {
  testing::TempDir tmp;
  std::string conf = tmp.WriteFile("conf", "");
  auto dir = PrepareRunDir(conf);
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  EXPECT_EQ(*dir, conf + ".run");
  struct stat st;
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Masking with 07777 drops the file-type bits, so the check covers permission, set-id and sticky
  // bits: only the owner may enter the folder.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(*PrepareRunDir(conf), conf + ".run");  // an existing folder is reused
}

// A symlink named conf.run pointing at a real directory is refused, so the check looks at the link
// itself rather than following it.
TEST(PrepareRunDirTest, RefusesALinkInPlaceOfTheFolder) {
  testing::TempDir tmp;
  std::string conf = tmp.WriteFile("conf", "");
  tmp.MakeDir("elsewhere");
  tmp.Symlink(tmp.Path("elsewhere"), "conf.run");
  auto dir = PrepareRunDir(conf);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(), "run folder " + conf + ".run is not a directory");
}

TEST(KresdArgvTest, HandsTheSocketsOverForPlainDNS) {
  // Duplicating descriptor 0 twice gives two distinct open descriptors, so the expected argv can
  // be built from whatever numbers they got.
  ListenSockets sockets{common::UniqueFd(::dup(0)), common::UniqueFd(::dup(0))};
  // Order matters: -n, then one "-S fd" per socket with UDP before TCP, then "-c" with the
  // configuration, and the run folder as the final argument.
  EXPECT_EQ(KresdArgv("/usr/sbin/kresd", "/c/conf", "/c/conf.run", sockets),
            (std::vector<std::string>{"/usr/sbin/kresd", "-n", "-S", std::to_string(sockets.udp.get()), "-S",
                                      std::to_string(sockets.tcp.get()), "-c", "/c/conf", "/c/conf.run"}));
}

TEST(KresdEnvTest, DisablesTheControlSocketAndDefaultListeners) {
  // An inherited KRESD_NO_LISTEN of any value is dropped and KRESD_NO_LISTEN=1 is appended last;
  // the other entries keep their order.
  EXPECT_EQ(KresdEnv({"HOME=/h", "KRESD_NO_LISTEN=0", "PATH=/bin"}),
            (std::vector<std::string>{"HOME=/h", "PATH=/bin", "KRESD_NO_LISTEN=1"}));
}

// The built wrapper, with a stand-in for kresd that reports how it started,
// each test in a network of its own.
class WrapperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnterPrivateNetwork({}); }

  // A minimal environment: PROBE_OUT tells the started program where to report, and PROBE_TAG must
  // reappear in its report to prove ordinary variables reach the server.
  std::vector<std::string> Env() const {
    return {"PATH=/usr/bin:/bin", "PROBE_OUT=" + tmp_.Path("probe.out"), "PROBE_TAG=kept"};
  }
  testing::TempDir tmp_;
};

TEST_F(WrapperProcessTest, ReplacesItselfWithTheServerOnItsSockets) {
  // The listen address is read from a "-- listen:" comment line in the configuration.
  std::string conf = tmp_.WriteFile("VNTLConfigfile", "-- config\n-- listen: \"127.0.0.1:53\"\n");
  platform::RunOptions opts;
  // All three standard streams go to null because the result is read back from the report files,
  // not from output.
  opts.in = opts.out = opts.err = platform::Stdio::kNull;
  opts.env = Env();
  auto child = platform::Child::Start({ProbePath(), "-conf", conf}, opts);
  ASSERT_TRUE(child.has_value()) << child.error().message();
  ASSERT_TRUE((*child)->Wait().has_value());
  auto out = common::ReadFile(tmp_.Path("probe.out"));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // Same process id: the server is the process the agent started.
  EXPECT_EQ(*out, "pid: " + std::to_string((*child)->pid()) + "\n" +  //
                      "args: -n -S 3 -S 4 -c " + conf + " " + conf + ".run\n" +
                      "KRESD_NO_LISTEN=1\n"
                      "PROBE_TAG=kept\n");
  // The two inherited descriptors are sockets, matching "-S 3 -S 4" above: the bound sockets are
  // handed over at descriptors 3 and 4.
  EXPECT_EQ(common::ReadFile(tmp_.Path("probe.out.fds")).value_or(""), "socket\nsocket\n");
  // Run by root here: without a single capability, and unable to gain one.
  EXPECT_EQ(common::ReadFile(tmp_.Path("probe.out.caps")).value_or(""),
            "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n"
            "CapAmb:\t0000000000000000\nNoNewPrivs:\t1\n");
}

// Anything but a loopback address on the DNS port (or an unprivileged one)
// is refused before the server starts.
TEST_F(WrapperProcessTest, RefusesAListenAddressItMayNotBind) {
  // CONF is a placeholder for the configuration's path, which is only known once the file is
  // written.
  const struct {
    const char* conf;
    const char* want;
  } cases[] = {
      {"net.listen('127.0.0.1', 53)\n", "configuration CONF: names no listen address"},
      {"-- listen: \"192.0.2.1:53\"\n", "listen address 192.0.2.1 is not a loopback address"},
      {"-- listen: \"127.0.0.1:80\"\n", "listen port 80 is neither 53 nor unprivileged"},
  };
  for (const auto& c : cases) {
    std::string conf = tmp_.WriteFile("VNTLConfigfile", c.conf);
    platform::RunOptions opts = platform::RunOptions::CombinedOutput();
    opts.env = Env();
    auto r = platform::Run({ProbePath(), "-conf", conf}, opts);
    EXPECT_EQ(r.exitCode, 1) << c.conf;
    std::string want = c.want;
    // Replaces the placeholder, whose length is 4, with the real path; messages without it stay
    // unchanged.
    if (auto at = want.find("CONF"); at != std::string::npos) want.replace(at, 4, conf);
    EXPECT_EQ(r.out, "vantrel-dns: " + want + "\n");
    // No report file means the server never started for a refused address.
    EXPECT_FALSE(common::Exists(tmp_.Path("probe.out")));
  }
}

// Whoever holds the address first keeps it: the wrapper does not start a
// server that would not get the traffic.
TEST_F(WrapperProcessTest, FailsWhenTheAddressIsTaken) {
  std::string conf = tmp_.WriteFile("VNTLConfigfile", "-- listen: \"127.0.0.1:53\"\n");
  platform::RunOptions opts = platform::RunOptions::CombinedOutput();
  opts.env = Env();
  Result<ListenSockets> taken = BindListenSockets(*ParseListenAddr("127.0.0.1:53"));
  ASSERT_TRUE(taken.has_value()) << taken.error().message();
  auto r = platform::Run({ProbePath(), "-conf", conf}, opts);
  EXPECT_EQ(r.exitCode, 1);
  // The message names udp, showing the UDP socket is bound before the TCP one.
  EXPECT_EQ(r.out, "vantrel-dns: bind udp 127.0.0.1:53: address already in use\n");
  EXPECT_FALSE(common::Exists(tmp_.Path("probe.out")));
}

TEST_F(WrapperProcessTest, RefusesAnyOtherCommandLine) {
  platform::RunOptions opts = platform::RunOptions::CombinedOutput();
  opts.env = Env();
  auto r = platform::Run({ProbePath(), "-conf", "/x", "-v"}, opts);
  // Exit code 2 marks a command-line error and comes with the usage line; the other failures exit
  // with 1.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "vantrel-dns: unexpected argument \"-v\"\nusage: vantrel-dns -conf PATH\n");
  EXPECT_FALSE(common::Exists(tmp_.Path("probe.out")));
}

TEST_F(WrapperProcessTest, FailsWithoutAConfiguration) {
  platform::RunOptions opts = platform::RunOptions::CombinedOutput();
  opts.env = Env();
  auto r = platform::Run({ProbePath(), "-conf", tmp_.Path("missing")}, opts);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "vantrel-dns: stat " + tmp_.Path("missing") + ": no such file or directory\n");
  // No run folder is created when the configuration is missing: the configuration is checked
  // before the folder is prepared.
  EXPECT_FALSE(common::Exists(tmp_.Path("missing.run")));
}

}  // namespace
}  // namespace vntl::dnswrapper
