// End to end: the default brand's configuration rendered, Knot Resolver
// started through the supervisor and the vantrel-dns wrapper, and asked
// with kdig, all inside a private network and mount namespace. The
// upstreams are test servers on the public resolvers' addresses, added to
// the namespace's loopback; nothing else is reachable.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "dnsrun/runner.h"
#include "dravikfile/render.h"
#include "platform/process.h"
#include "safe/atomic_write.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/netns.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::dnsrun {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The names an upstream test server was asked, lower-cased.
class QueryRecorder {
 public:
  void Add(std::string name) {
    std::lock_guard<std::mutex> lock(mu_);
    names_.push_back(common::ToLower(name));
  }
  std::vector<std::string> Names() const {
    std::lock_guard<std::mutex> lock(mu_);
    return names_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> names_;
};

// Answers every A query with `ip` and notes the name; other types get an
// empty answer.
testing::DNSHandler Upstream(QueryRecorder* rec, std::string ip) {
  return [rec, ip](const testing::DNSRequest& req) {
    const auto& q = req.query.question.at(0);
    rec->Add(q.name);
    std::vector<std::string> records;
    if (q.type == 1) records.push_back(q.name + " 60 IN A " + ip);
    return testing::DNSReply::Of(testing::Answer(req.query, records));
  };
}

bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

std::string ExeOf(pid_t pid) {
  auto target = common::EvalSymlinks("/proc/" + std::to_string(pid) + "/exe");
  return target ? *target : "";
}

// kdig against the local server: the answer's data, one per line, or ""
// when nothing came back.
std::string Dig(const std::string& name, const std::string& type) {
  auto r = platform::Run({"kdig", "@127.0.0.1", "-p", "53", "+short", "+time=1", "+retry=0", name, type},
                         platform::RunOptions::Output());
  return std::string(common::TrimSpace(r.out));
}

// Asks until the answer is `want`: the server needs a moment to start, and
// a rewritten hosts file a moment to be read. Gives up after 20 s.
std::string DigUntil(const std::string& name, const std::string& type, const std::string& want) {
  std::string got;
  for (int i = 0; i < 100; ++i) {
    got = Dig(name, type);
    if (got == want) break;
    std::this_thread::sleep_for(200ms);
  }
  return got;
}

// The query names in the log, read the way the agent reads it.
std::vector<std::string> LoggedNames(const std::string& log) {
  static const RE2 kLine("\"[^\"]*\"\\s+\"[^\"]*\"\\s+\"([^\"]+)\"");
  std::vector<std::string> names;
  for (const auto& line : common::Lines(common::ReadFile(log).value_or(""))) {
    std::string name;
    if (RE2::PartialMatch(line, kLine, &name)) names.push_back(name);
  }
  return names;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Our own mount namespace, so the test CA can stand in for the system
    // trust store that Knot Resolver checks certificates against; and our
    // own network, with the test upstreams on their public addresses.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << ErrnoText(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << ErrnoText(errno);
    testing::EnterPrivateNetwork({"1.1.1.1/32", "8.8.8.8/32", "192.0.2.53/32"});
    const std::string bundle = ca_.WriteCertFile(tmp_.path(), "bundle.pem");
    ASSERT_EQ(::mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr), 0)
        << ErrnoText(errno);

    home_.emplace("HOME", tmp_.MakeDir("home").c_str());
    root_ = tmp_.MakeDir("home/Library/Application Support/Vantrel");
    conf_ = root_ + "/VNTLConfigfile";
    // The wrapper must live where the agent may run executables from.
    auto wrapper = common::ReadFile(VNTL_DNS_WRAPPER);
    ASSERT_TRUE(wrapper.has_value());
    binary_ = tmp_.WriteFile("home/Library/Application Support/Vantrel/bin/vantrel-dns", *wrapper, 0755);

    cfg_.baseDir = VNTL_BRAND_DIR;
    cfg_.vntl_config = {"127.0.0.1:53", "vntl_config.template_active",
                        "vntl_config.template_disabled", "vntl_config.template_captive"};
    cfg_.expired_behavior.remote_hosts = {"1.1.1.1", "8.8.8.8"};
    cfg_.dns_cache.enabled = true;
    cfg_.dns_cache.capture_queries = true;
    cfg_.paths.darwin.state_file = "~/Library/Application Support/Vantrel/state.json";
    warm_ = root_ + "/dns-cache-warm.hosts";
    log_ = root_ + "/logs/dns-queries.log";
  }

  // Renders the mode's configuration and writes it where the agent does.
  void WriteConfig(const std::string& mode, const std::map<std::string, bool>& features,
                   const std::vector<std::string>& escape = {}) {
    auto text = dravikfile::Render(cfg_, mode, features, escape);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    ASSERT_TRUE(safe::AtomicWrite(conf_, *text, 0644).has_value());
  }

  void WriteWarmHosts(const std::string& lines) {
    ASSERT_TRUE(safe::AtomicWrite(warm_, "# Generated by Vantrel — warm DNS injection\n\n" + lines, 0644)
                    .has_value());
  }

  testing::TempDir tmp_;
  testing::TestCA ca_;
  std::optional<testing::ScopedEnv> home_;
  std::string root_, conf_, binary_, warm_, log_;
  brand::Config cfg_;
};

TEST_F(ServerTest, ActiveModeForwardsOverTLSAnswersWarmNamesAndLogsQueries) {
  QueryRecorder asked;
  testing::TLSTestServer cloudflare(
      ca_, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}}, Upstream(&asked, "192.0.2.7"));
  testing::TLSTestServer google(ca_, {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}},
                                Upstream(&asked, "192.0.2.7"));
  WriteWarmHosts("192.0.2.50 warm.example\n");
  WriteConfig("active", {{"local_cache", true}});

  Runner runner(binary_);
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  const pid_t pid = runner.Pid();

  // Warm names are answered from the hosts file; nothing is forwarded for them.
  EXPECT_EQ(DigUntil("warm.example", "A", "192.0.2.50"), "192.0.2.50");
  EXPECT_EQ(ExeOf(pid), "/usr/sbin/kresd");  // the process started is the server itself
  // Anything else goes to an upstream over TLS, on the resolver's name.
  EXPECT_EQ(DigUntil("example.com", "A", "192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(Dig("example.org", "A"), "192.0.2.7");
  std::vector<std::string> names = cloudflare.server_names();
  for (const auto& n : google.server_names()) names.push_back(n);
  EXPECT_FALSE(names.empty());
  for (const auto& n : names) EXPECT_TRUE(n == "cloudflare-dns.com" || n == "dns.google") << n;

  // A rewritten hosts file is picked up without a restart.
  WriteWarmHosts("192.0.2.51 warm.example\n198.51.100.1 new.example\n");
  EXPECT_EQ(DigUntil("warm.example", "A", "192.0.2.51"), "192.0.2.51");
  EXPECT_EQ(Dig("new.example", "A"), "198.51.100.1");
  EXPECT_EQ(runner.Pid(), pid);

  // The upstreams were asked for the forwarded names and nothing else: no
  // root priming, no trust-anchor or key-tag queries.
  const std::vector<std::string> forwarded = asked.Names();
  std::set<std::string> upstream(forwarded.begin(), forwarded.end());
  EXPECT_EQ(upstream, (std::set<std::string>{"example.com.", "example.org."}));

  // One log line per query, the name in the third quoted field.
  std::vector<std::string> logged = LoggedNames(log_);
  std::set<std::string> loggedSet(logged.begin(), logged.end());
  for (const char* n : {"warm.example.", "example.com.", "example.org.", "new.example."}) {
    EXPECT_TRUE(loggedSet.count(n)) << n;
  }

  runner.Stop();
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(Dig("example.com", "A"), "");
}

TEST_F(ServerTest, StopAndRestartLeaveOneServerOrNone) {
  QueryRecorder asked;
  testing::TLSTestServer cloudflare(
      ca_, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}}, Upstream(&asked, "192.0.2.7"));
  cfg_.expired_behavior.remote_hosts = {"1.1.1.1"};
  WriteConfig("active", {{"local_cache", false}, {"health_endpoint", true}});

  Runner runner(binary_);
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  EXPECT_EQ(DigUntil("health.vantrel.invalid", "TXT", "\"ok\""), "\"ok\"");
  pid_t pid = runner.Pid();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runner.Restart(conf_).has_value());
    EXPECT_FALSE(Alive(pid));  // the old server is gone before the new one starts
    pid = runner.Pid();
    EXPECT_EQ(DigUntil("example.com", "A", "192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(ExeOf(pid), "/usr/sbin/kresd");
  }
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  EXPECT_EQ(runner.Pid(), pid);  // already running on that file: kept
  runner.Stop();
  EXPECT_FALSE(runner.Running());
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(Dig("health.vantrel.invalid", "TXT"), "");
}

TEST_F(ServerTest, QueryLogStartsAfreshInsteadOfGrowingPastItsLimit) {
  QueryRecorder asked;
  testing::TLSTestServer cloudflare(
      ca_, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}}, Upstream(&asked, "192.0.2.7"));
  cfg_.expired_behavior.remote_hosts = {"1.1.1.1"};
  // A log just short of the 4 MiB limit.
  std::string filler;
  while (filler.size() < 4 * 1024 * 1024 - 40) filler += "\"2024-01-01T00:00:00Z\" \"A\" \"old.example.\"\n";
  tmp_.WriteFile("home/Library/Application Support/Vantrel/logs/dns-queries.log", filler);
  WriteConfig("active", {{"local_cache", true}});

  Runner runner(binary_);
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  EXPECT_EQ(DigUntil("example.com", "A", "192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(Dig("example.net", "A"), "192.0.2.7");
  runner.Stop();
  auto log = common::ReadFile(log_);
  ASSERT_TRUE(log.has_value());
  EXPECT_LT(log->size(), 4096u);
  std::vector<std::string> logged = LoggedNames(log_);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "example.net.");
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "old.example."), 0);
}

TEST_F(ServerTest, DisabledModeForwardsWithoutWarmAnswersOrLog) {
  QueryRecorder asked;
  testing::TLSTestServer cloudflare(
      ca_, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}}, Upstream(&asked, "192.0.2.7"));
  cfg_.expired_behavior.remote_hosts = {"1.1.1.1"};
  WriteWarmHosts("192.0.2.50 warm.example\n");
  WriteConfig("disabled", {{"local_cache", true}, {"ready_endpoint", true}});

  Runner runner(binary_);
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  EXPECT_EQ(DigUntil("ready.vantrel.invalid", "TXT", "\"ready\""), "\"ready\"");
  EXPECT_EQ(Dig("warm.example", "A"), "192.0.2.7");  // from the upstream, not the file
  runner.Stop();
  EXPECT_FALSE(common::Exists(log_));
}

TEST_F(ServerTest, CaptiveModeAsksTheNetworkResolversInPlainDNS) {
  QueryRecorder asked;
  testing::UDPTestServer dhcp(Upstream(&asked, "192.0.2.99"), "192.0.2.53:53");
  WriteConfig("captive",
              {{"local_cache", false}, {"custom_forwarders", true}, {"log_queries", true}},
              {"192.0.2.53"});

  Runner runner(binary_);
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  EXPECT_EQ(DigUntil("portal.example", "A", "192.0.2.99"), "192.0.2.99");
  runner.Stop();
  const std::vector<std::string> forwarded = asked.Names();
  EXPECT_EQ(std::set<std::string>(forwarded.begin(), forwarded.end()),
            std::set<std::string>{"portal.example."});
  std::vector<std::string> logged = LoggedNames(log_);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "portal.example."), logged.end());
}

// A certificate that does not carry the resolver's name is refused: nothing
// is answered.
TEST_F(ServerTest, UpstreamWithTheWrongNameIsNotUsed) {
  QueryRecorder asked;
  testing::TLSTestServer impostor(ca_, {.addr = "1.1.1.1:853", .dns_names = {"dns.example"}},
                                  Upstream(&asked, "192.0.2.66"));
  cfg_.expired_behavior.remote_hosts = {"1.1.1.1"};
  WriteConfig("active", {{"health_endpoint", true}});

  Runner runner(binary_);
  ASSERT_TRUE(runner.Sync(true, conf_).has_value());
  EXPECT_EQ(DigUntil("health.vantrel.invalid", "TXT", "\"ok\""), "\"ok\"");
  EXPECT_EQ(Dig("example.com", "A"), "");
  runner.Stop();
  EXPECT_TRUE(asked.Names().empty());
}

}  // namespace
}  // namespace vntl::dnsrun
