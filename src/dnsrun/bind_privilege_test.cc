#include "dnsrun/bind_privilege.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace vntl::dnsrun {
namespace {

constexpr uid_t kNobody = 65534;
const char kMissing[] =
    "vantrel-dns: cannot bind port 53: missing the net_bind_service capability (run scripts/run or reinstall the "
    "package)";

void SetBindCapability(const std::string& path) {
  platform::RunResult r = platform::Run({"/usr/sbin/setcap", "cap_net_bind_service=p", path},
                                        platform::RunOptions::CombinedOutput());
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
  const std::string plain = tmp.WriteFile("plain/vantrel-dns", "#!/bin/sh\n", 0755);
  const std::string capped = tmp.WriteFile("capped/vantrel-dns", "#!/bin/sh\n", 0755);
  SetBindCapability(capped);
  EXPECT_FALSE(HasBindCapability(plain));
  EXPECT_TRUE(HasBindCapability(capped));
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
  for (const auto& c : cases) {
    EXPECT_EQ(bindPrivilegeProblemFor(c.binary, c.listen, c.euid, c.start), c.want)
        << c.binary << " " << c.listen << " " << c.euid;
  }
  EXPECT_EQ(bindPrivilegeProblemFor(plain, "[::1]:853", 1000, 1024),
            "vantrel-dns: cannot bind port 853: missing the net_bind_service capability (run scripts/run or "
            "reinstall the package)");
}

// The wrapper, run as nobody, hands the capability to the server it execs
// (the probe's stand-in reports its capability sets) only when it holds it.
TEST(BindPrivilegeTest, WrapperPassesTheCapabilityAsAmbient) {
  ASSERT_EQ(::geteuid(), 0u) << "runs as root inside the test namespace";
  const char* kBind = "0000000000000400";  // bit 10: CAP_NET_BIND_SERVICE
  for (bool withCap : {true, false}) {
    SCOPED_TRACE(withCap ? "with the capability" : "without it");
    testing::TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string wrapper = tmp.WriteFile("bin/vantrel-dns", *common::ReadFile(VNTL_WRAPPER_PROBE), 0755);
    if (withCap) SetBindCapability(wrapper);
    const std::string state = tmp.MakeDir("state");
    const std::string conf = tmp.WriteFile("state/VNTLConfigfile", "-- config\n");
    ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);

    platform::RunOptions opts = platform::RunOptions::CombinedOutput();
    opts.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "PROBE_OUT=" + state + "/probe.out"};
    platform::RunResult r = platform::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                           wrapper, "-conf", conf},
                                          opts);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().message() << ": " << r.out;
    auto caps = common::ReadFile(state + "/probe.out.caps");
    ASSERT_TRUE(caps.has_value()) << caps.error().message() << "; " << r.out;
    const std::string none = "0000000000000000";
    const std::string want = withCap ? kBind : none;
    EXPECT_EQ(*caps, "CapEff:\t" + want + "\nCapAmb:\t" + want + "\n");
    EXPECT_EQ(bindPrivilegeProblemFor(wrapper, "127.0.0.1:53", kNobody, 1024),
              withCap ? std::nullopt : std::optional<std::string>(kMissing));
  }
}

}  // namespace
}  // namespace vntl::dnsrun
