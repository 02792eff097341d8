/*
 * Tests port parsing, the capability check and the problem message. Then, as root, it runs the
 * wrapper as user nobody, with and without a file capability. This shows that the capability lets
 * it bind port 53, that the process it execs holds no capabilities, and that without it the bind
 * fails. The library's verdict is checked against each real outcome.
 */
#include "dnsrun/bind_privilege.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platform/process.h"
#include "testing/dns/netns.h"
#include "testing/temp_dir.h"
#include "testing/build_tree.h"

namespace vntl::dnsrun {
namespace {

// The uid handed to setpriv and also passed as euid to bindPrivilegeProblemFor, so both sides
// judge the same user.
constexpr uid_t kNobody = 65534;
const char kMissing[] =
    "vantrel-dns: cannot bind port 53: missing the net_bind_service capability (reinstall vantrel to "
    "give it back)";

void SetBindCapability(const std::string& path) {
  // "=p" puts the capability in the permitted set only, the set HasBindCapability looks at.
  platform::RunResult r = platform::Run({"/usr/sbin/setcap", "cap_net_bind_service=p", path},
                                        platform::RunOptions::CombinedOutput());
  // An ASSERT in a helper leaves only the helper; the calling test goes on with a file that lacks
  // the capability.
  ASSERT_TRUE(r.status.has_value()) << r.out;
}

TEST(ListenPortTest, ReadsThePortOrFallsBackTo53) {
  const struct {
    const char* listen;
    int want;
  } cases[] = {{"127.0.0.1:53", 53}, {"127.0.0.1:5353", 5353}, {"[::1]:853", 853}, {".:53", 53},
               {"127.0.0.1", 53},    {"", 53},                 {"127.0.0.1:x", 53}, {"127.0.0.1:70000", 53}};
  for (const auto& c : cases) EXPECT_EQ(ListenPort(c.listen), c.want) << c.listen;
}

TEST(BindPrivilegeTest, OnlyANormalUserOnAPrivilegedPortWithoutTheCapability) {
  testing::TempDir tmp;
  // Both files share the base name vantrel-dns, so the single expected message fits either.
  const std::string plain = tmp.WriteFile("plain/vantrel-dns", "#!/bin/sh\n", 0755);
  const std::string capped = tmp.WriteFile("capped/vantrel-dns", "#!/bin/sh\n", 0755);
  SetBindCapability(capped);
  EXPECT_FALSE(HasBindCapability(plain));
  EXPECT_TRUE(HasBindCapability(capped));
  // A missing file reads as holding no capability.
  EXPECT_FALSE(HasBindCapability(tmp.Path("missing")));
  const struct {
    std::string binary;
    const char* listen;
    uid_t euid;
    int start;
    std::optional<std::string> want;
  } cases[] = {
      {plain, "127.0.0.1:53", 1000, 1024, kMissing},
      {plain, "127.0.0.1", 1000, 1024, kMissing},
      {capped, "127.0.0.1:53", 1000, 1024, std::nullopt},
      {plain, "127.0.0.1:53", 0, 1024, std::nullopt},          // root needs nothing
      {plain, "127.0.0.1:5353", 1000, 1024, std::nullopt},     // not a privileged port
      {plain, "127.0.0.1:53", 1000, 53, std::nullopt},         // the system opened low ports
      {tmp.Path("missing/vantrel-dns"), "127.0.0.1:53", 1000, 1024, kMissing},
  };
  // The missing binary yields kMissing because the euid and port checks both pass and no
  // capability can be read.
  for (const auto& c : cases) {
    EXPECT_EQ(bindPrivilegeProblemFor(c.binary, c.listen, c.euid, c.start), c.want)
        << c.binary << " " << c.listen << " " << c.euid;
  }
  // The message carries the parsed port: 853 is below 1024, so it is reported instead of 53.
  EXPECT_EQ(bindPrivilegeProblemFor(plain, "[::1]:853", 1000, 1024),
            "vantrel-dns: cannot bind port 853: missing the net_bind_service capability (reinstall vantrel "
            "to give it back)");
}

// The wrapper, run as nobody, binds port 53 with the capability and keeps
// it to itself: the server it execs (the probe's stand-in reports its
// capability sets and the sockets it got) holds none. Without the
// capability the bind fails and nothing is started.
TEST(BindPrivilegeTest, WrapperBindsWithTheCapabilityAndPassesItOnToNoOne) {
  // Needs root to chown, to run setcap and to switch users with setpriv.
  ASSERT_EQ(::geteuid(), 0u) << "runs as root inside the test namespace";
  testing::EnterPrivateNetwork({});
  // What the probe is expected to report for each capability set when none is held.
  const std::string none = "0000000000000000";
  for (bool withCap : {true, false}) {
    SCOPED_TRACE(withCap ? "with the capability" : "without it");
    testing::TempDir tmp;
    // Opened so that user nobody can reach the wrapper and the configuration inside the temporary
    // folder.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    // The probe is copied rather than used in place, so setcap marks a file of the test's own.
    const std::string probe = *common::ReadFile(testing::BuildTreePath(VNTL_WRAPPER_PROBE));
    const std::string wrapper = tmp.WriteFile("bin/vantrel-dns", probe, 0755);
    if (withCap) SetBindCapability(wrapper);
    const std::string state = tmp.MakeDir("state");
    const std::string conf = tmp.WriteFile("state/VNTLConfigfile", "-- listen: \"127.0.0.1:53\"\n");
    // The probe runs as nobody and writes its reports under this folder, so nobody must own it.
    ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);

    platform::RunOptions opts = platform::RunOptions::CombinedOutput();
    // The probe writes its reports to PROBE_OUT with ".fds" and ".caps" appended.
    opts.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "PROBE_OUT=" + state + "/probe.out"};
    // Real and effective ids drop to 65534 and supplementary groups are cleared, so only the file
    // capability can grant the bind.
    platform::RunResult r = platform::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                           wrapper, "-conf", conf},
                                          opts);
    if (withCap) {
      ASSERT_TRUE(r.status.has_value()) << r.status.error().message() << ": " << r.out;
      EXPECT_EQ(common::ReadFile(state + "/probe.out.fds").value_or(""), "socket\nsocket\n");
      // All four sets must be empty and no_new_privs set, so nothing the server runs can regain
      // the capability.
      EXPECT_EQ(common::ReadFile(state + "/probe.out.caps").value_or(""),
                "CapInh:\t" + none + "\nCapPrm:\t" + none + "\nCapEff:\t" + none + "\nCapAmb:\t" + none +
                    "\nNoNewPrivs:\t1\n");
    } else {
      // Exit code 1, the bind error and no probe report together show that the server was never
      // started.
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "vantrel-dns: bind udp 127.0.0.1:53: permission denied\n");
      EXPECT_FALSE(common::Exists(state + "/probe.out"));
    }
    EXPECT_EQ(bindPrivilegeProblemFor(wrapper, "127.0.0.1:53", kNobody, 1024),
              withCap ? std::nullopt : std::optional<std::string>(kMissing));
  }
}

}  // namespace
}  // namespace vntl::dnsrun
