// End to end: the cache manager beside the real DNS server. Knot Resolver
// runs the default brand's active configuration through the supervisor and
// the vantrel-dns wrapper; the upstreams are DNS-over-TLS test servers on
// the public resolvers' addresses, added to the loopback of the test's own
// network namespace, with a test CA standing in for the system trust store
// in its own mount namespace. Nothing else is reachable.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "common/file.h"
#include "common/mutex.h"
#include "common/strings.h"
#include "dnscache/cache_file.h"
#include "dnscache/manager.h"
#include "dnscache/manager_peer.h"
#include "dnscache/query_log.h"
#include "dnscache/warm_hosts.h"
#include "dnsrun/runner.h"
#include "dravikfile/render.h"
#include "platform/process.h"
#include "safe/atomic_write.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/kdig.h"
#include "testing/server/server_sandbox.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

using testing::Dig;
using testing::DigUntil;

using namespace std::chrono_literals;

const std::string kWarmHeader = std::string(kWarmHostsHeader) + "\n\n";
const std::string kWarmEmpty = kWarmHeader + std::string(kWarmHostsEmpty) + "\n";

// Both test upstreams: A questions get the addresses set for the name,
// other types an empty answer. Each question is noted with whether it
// carried EDNS: the DNS server always sends it, the manager never does.
class Upstreams {
 public:
  struct Asked {
    std::string name;
    uint16_t type;
    bool edns;
  };

  void Set(const std::string& name, std::vector<std::string> ips) {
    common::MutexLock lock(mu_);
    ips_[name] = std::move(ips);
  }

  testing::DNSHandler Handler() {
    return [this](const testing::DNSRequest& req) {
      const auto& q = req.query.question.at(0);
      std::string name = common::ToLower(q.name);
      std::vector<std::string> records;
      common::MutexLock lock(mu_);
      asked_.push_back({name, q.type, req.query.edns.has_value()});
      if (q.type == dnsmsg::kTypeA) {
        for (const std::string& ip : ips_[name]) records.push_back(q.name + " 300 IN A " + ip);
      }
      return testing::DNSReply::Of(testing::Answer(req.query, records));
    };
  }

  // How often the name was asked for its A records by the DNS server
  // (edns true) or by the manager (edns false).
  int CountA(const std::string& name, bool edns) const {
    common::MutexLock lock(mu_);
    return static_cast<int>(std::count_if(asked_.begin(), asked_.end(), [&](const Asked& a) {
      return a.name == name && a.type == dnsmsg::kTypeA && a.edns == edns;
    }));
  }

 private:
  mutable common::Mutex mu_;
  std::map<std::string, std::vector<std::string>> ips_ GUARDED_BY(mu_);
  std::vector<Asked> asked_ GUARDED_BY(mu_);
};

// Polls until pred holds; false after 20 seconds.
bool Eventually(const std::function<bool()>& pred) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

class CacheManagerE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Upstreams on the public resolvers' addresses; the test CA is trusted
    // by Knot Resolver and by the manager's own TLS client alike.
    box_.Enter({"1.1.1.1/32", "8.8.8.8/32"});
    root_ = box_.root();
    conf_ = box_.conf();
    binary_ = box_.binary();
    brand::DNSCache& c = cfg_.dns_cache;
    c.warm_local_on_load = true;
    c.max_entries = 4096;
    c.renew_interval_sec = 1;  // the periodic pass every second
    c.renew_before_expiry_sec = 60;
    c.max_stale_sec = 86400;
    c.lookup_timeout_sec = 2;
    c.fast_host_limit = 2;
  }

  std::unique_ptr<Manager> MakeManager() {
    ManagerOptions o;
    o.now = [this] { return base_.Add(std::chrono::seconds(offset_.load())); };
    return NewManager(cfg_, cfg_.paths.darwin, std::move(o));
  }

  // How many lines of the query log name `name`.
  int LoggedTimes(const std::string& name) const {
    int n = 0;
    QueryLogPosition pos;
    readNewLines(box_.QueryLog(), pos, [&](const std::string& logged) { n += logged == name; });
    return n;
  }

  std::string WarmHosts() const { return common::ReadFile(box_.WarmHosts()).value_or(""); }

  testing::ServerSandbox box_;
  const testing::TestCA& ca_ = box_.ca();
  std::string root_, conf_, binary_;
  brand::Config cfg_ = testing::DefaultBrandConfig();
  // The manager's clock: real time at the start, moved on by the test.
  const Time base_ = Time::Now();
  std::atomic<int64_t> offset_{0};
};

TEST_F(CacheManagerE2ETest, ANameAskedThroughTheServerIsLearnedWarmedRenewedKeptAndDropped) {
  const std::string name = "learn.example";
  Upstreams upstreams;
  upstreams.Set(name + ".", {"192.0.2.7", "192.0.2.8", "192.0.2.9"});
  testing::TLSTestServer cloudflare(ca_, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}},
                                    upstreams.Handler());
  testing::TLSTestServer google(ca_, {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}}, upstreams.Handler());

  auto text = dravikfile::Render(cfg_, "active", {{"local_cache", true}, {"health_endpoint", true}});
  ASSERT_TRUE(text.has_value()) << text.error().message();
  ASSERT_TRUE(safe::AtomicWrite(conf_, *text, 0644));
  dnsrun::Runner server(binary_, cfg_.os);
  ASSERT_TRUE(server.Sync(true, conf_));
  ASSERT_EQ(DigUntil("health.vantrel.invalid", "TXT", "\"ok\""), "\"ok\"");

  auto m = MakeManager();
  ASSERT_EQ(ManagerPeer(*m).QueryLogPath(), root_ + "/logs/dns-queries.log");
  m->Start();

  // A program asks for the name's IPv6 addresses; the server forwards the
  // question and writes it to the query log.
  ASSERT_EQ(Dig(name, "AAAA"), "");
  ASSERT_TRUE(Eventually([&] { return LoggedTimes(name) == 1; }));

  // The manager learns it, looks its A records up itself over DNS over
  // TLS, and stores the answer cut to the two fastest addresses (none
  // answers a connection here, so text order decides).
  ASSERT_TRUE(Eventually([&] { return ManagerPeer(*m).Store().Len() == 1; }));
  Entry learned = ManagerPeer(*m).Store().Snapshot()[0];
  EXPECT_EQ(learned.Name, name + ".");
  EXPECT_EQ(learned.QType, dnsmsg::kTypeA);
  EXPECT_EQ(learned.Answers.size(), 2u);
  EXPECT_GE(upstreams.CountA(name + ".", false), 1);

  // The periodic pass writes the warm hosts file...
  const std::string warm = kWarmHeader + "192.0.2.7 learn.example\n192.0.2.8 learn.example\n";
  ASSERT_TRUE(Eventually([&] { return WarmHosts() == warm; })) << WarmHosts();

  // ...and renews the answer before it expires: four minutes and ten
  // seconds later it is within the renewal margin, and the upstream now
  // gives other addresses.
  upstreams.Set(name + ".", {"192.0.2.17", "192.0.2.18", "192.0.2.19"});
  int askedBefore = upstreams.CountA(name + ".", false);
  offset_ = 250;
  const std::string renewed = kWarmHeader + "192.0.2.17 learn.example\n192.0.2.18 learn.example\n";
  ASSERT_TRUE(Eventually([&] { return WarmHosts() == renewed; })) << WarmHosts();
  EXPECT_GT(upstreams.CountA(name + ".", false), askedBefore);
  Entry fresh = ManagerPeer(*m).Store().Snapshot()[0];
  EXPECT_EQ(fresh.CachedAt, base_.Add(250s));
  EXPECT_EQ(fresh.ExpiresAt, base_.Add(550s));
  EXPECT_EQ(fresh.LastAccess, learned.LastAccess);

  // The server answers the name from the file: the two warm addresses, and
  // it never forwarded an A question for it. (It looks at the file every
  // two seconds.)
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Dig(name, "A"), "192.0.2.17\n192.0.2.18");
  EXPECT_EQ(upstreams.CountA(name + ".", true), 0);

  // Stopped, the manager saves its cache; a new one loads it back before
  // asking anyone, and writes the warm hosts file from it.
  m->Stop();
  m = nullptr;
  ASSERT_EQ(::unlink((root_ + "/dns-cache-warm.hosts").c_str()), 0);
  m = MakeManager();
  ASSERT_EQ(ManagerPeer(*m).Store().Len(), 1u);
  EXPECT_EQ(ManagerPeer(*m).Store().Snapshot()[0].Answers, fresh.Answers);
  const int askedByTheFirst = upstreams.CountA(name + ".", false);
  m->Start();
  ASSERT_TRUE(Eventually([&] { return WarmHosts() == renewed; })) << WarmHosts();
  // The new query-log task reads the whole log, but the name is cached
  // and not due: nobody asks for it again.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(upstreams.CountA(name + ".", false), askedByTheFirst);

  // A network change drops the answer: the cache and its file are emptied
  // at once, the warm hosts file by the pass that follows, and the server
  // forwards the name again.
  m->OnNetworkChange();
  EXPECT_EQ(ManagerPeer(*m).Store().Len(), 0u);
  Cache onDisk(0);
  ASSERT_TRUE(LoadFile(ManagerPeer(*m).CachePath(), onDisk));
  EXPECT_EQ(onDisk.Len(), 0u);
  ASSERT_TRUE(Eventually([&] { return WarmHosts() == kWarmEmpty; })) << WarmHosts();
  // The log wakes the manager at once: inactive, it does not learn the
  // name back from the queries below before the server has reloaded the
  // emptied file.
  m->SetActive(false);
  EXPECT_EQ(DigUntil(name, "A", "192.0.2.17\n192.0.2.18\n192.0.2.19"), "192.0.2.17\n192.0.2.18\n192.0.2.19");
  EXPECT_GE(upstreams.CountA(name + ".", true), 1);

  m->Stop();
  m = nullptr;
  server.Stop();
}

}  // namespace
}  // namespace vntl::dnscache
