// The rendered configuration as Knot Resolver's own Lua reads it: values
// holding any bytes are rendered through the real template path, the DNS
// server wrapper runs kresd on the result with a few lines appended that
// write the strings kresd decoded to a file and exit before the server
// serves (it has no trust anchor, no upstream is asked, and the test runs
// in a network namespace of its own), and the bytes are compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/mutex.h"
#include "common/strings.h"
#include "dnsrun/runner.h"
#include "dravikfile/local_names.h"
#include "dravikfile/render.h"
#include "gotmpl/funcs.h"
#include "platform/process.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/kdig.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::dravikfile {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Characters Go's %q writes as \u or \U escapes, which Lua refuses, and
// text that means something to Lua.
const std::string kHostile = "\u00a0\u200b\ufeff\u2028\U000F0000\"]]\\u00a0'--[[";

// Each value as "LENGTH:BYTES", the form the appended Lua writes.
std::string Framed(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += std::to_string(v.size()) + ":" + v;
  return out;
}

class TemplatesKresdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Enter({});
    out_ = box_.tmp().Path("lua-values");
  }

  // Writes `config` followed by Lua that writes the strings of the Lua
  // expression `values` (a table) to out_ and exits, runs it through the
  // DNS server wrapper, and returns what the Lua wrote; "" with a test
  // failure when kresd refused the file.
  std::string DecodedByKresd(const std::string& config, const std::string& values) {
    const std::string probe = "\nlocal probe_out = assert(io.open(" + gotmpl::LuaQuote(out_) +
                              ", 'wb'))\n"
                              "for _, v in ipairs(" + values + ") do probe_out:write(#v, ':', v) end\n"
                              "probe_out:close()\n"
                              "os.exit(0)\n";
    EXPECT_TRUE(common::WriteFile(box_.conf(), config + probe, 0644).has_value());
    std::remove(out_.c_str());
    platform::RunResult run = platform::Run(
        {box_.binary(), "-conf", box_.conf()}, platform::RunOptions::CombinedOutput().WithTimeout(60s));
    EXPECT_TRUE(run.ok()) << run.status.error().message() << "\n" << run.out;
    return common::ReadFile(out_).value_or("");
  }

  testing::ServerSandbox box_;
  std::string out_;
  brand::Config cfg_ = testing::DefaultBrandConfig();
};

// Whatever bytes the listen value holds, kresd reads exactly those bytes.
TEST_F(TemplatesKresdTest, EveryByteRoundTrips) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string values[] = {
      every,
      "",
      "\0"s "1\x01" "99\x7f" "0",
      kHostile,
      "\xff\xfe\xc0\x80 not UTF-8 \xe2\x80",
      "line\nbreak\r\n]]==]",
  };
  cfg_.baseDir = box_.tmp().path();
  cfg_.vntl_config.template_active = "probe.tmpl";
  // The wrapper binds the first listen line's address; the value under test
  // comes after it.
  box_.tmp().WriteFile("probe.tmpl",
                       "-- listen: \"127.0.0.1:53\"\n"
                       "trust_anchors.remove('.')\n"
                       "-- Listen on {{luaq .Listen}}.\n"
                       "local listen = {{luaq .Listen}}\n");
  for (const std::string& v : values) {
    cfg_.vntl_config.listen = v;
    auto text = Render(cfg_, "active", {});
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(DecodedByKresd(*text, "{ listen }"), Framed({v})) << gotmpl::LuaQuote(v);
  }
}

// The default brand's own templates load in kresd with odd characters in
// the warm hosts and query log paths (from the home folder) and in the
// forwarders, and hand kresd exactly the strings of the record; a
// forwarder whose port is no port never gets there.
TEST_F(TemplatesKresdTest, DefaultTemplatesCarryValuesExactly) {
  const std::string home = box_.tmp().MakeDir("home " + kHostile + "\n\t\x01\xff");
  testing::ScopedEnv env("HOME", home.c_str());
  const std::string tlsEntry = "tls://dns" + kHostile + ".example";
  const std::string badPort = "1.1.1.1:5\u00a03";
  cfg_.expired_behavior.remote_hosts = {tlsEntry, "8.8.8.8", badPort};
  const struct {
    const char* mode;
    std::map<std::string, bool> features;
    std::vector<std::string> escape;
    const char* values;  // the template's locals to read back
    std::string want;    // one forwarder line that must be among them
  } cases[] = {
      {"active",
       {{"local_cache", true}, {"log_queries", true}, {"ready_endpoint", true}},
       {},
       "{ query_log.path, warm_hosts.path, unpack(upstreams) }",
       tlsEntry},
      {"disabled", {{"health_endpoint", true}}, {}, "upstreams", tlsEntry},
      {"captive",
       {{"log_queries", true}},
       {"192.168.1.1", "dns" + kHostile + ".example", "10.0.0.1:+53"},
       "{ query_log.path, unpack(upstreams) }",
       "dns" + kHostile + ".example:53"},
  };
  for (const auto& c : cases) {
    auto data = BuildData(cfg_, c.mode, c.features, c.escape);
    ASSERT_TRUE(data.has_value()) << data.error().message();
    std::vector<std::string> want = data->ForwardUpstreams;
    if (!data->WarmHostsPath.empty()) want.insert(want.begin(), data->WarmHostsPath);
    // The query log's path, from the home folder, is read back first where asked for.
    if (std::string_view(c.values).starts_with("{ query_log.path")) want.insert(want.begin(), data->QueryLogPath);
    EXPECT_NE(std::find(want.begin(), want.end(), c.want), want.end()) << c.mode;
    for (const auto& line : want) EXPECT_EQ(line.find("5\u00a03"), std::string::npos) << c.mode;
    for (const auto& line : want) EXPECT_EQ(line.find("+53"), std::string::npos) << c.mode;

    auto text = Render(cfg_, c.mode, c.features, c.escape);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(DecodedByKresd(*text, c.values), Framed(want)) << c.mode;
  }
}

// The names the upstreams were asked, lower-cased.
class AskedNames {
 public:
  testing::DNSHandler Handler() {
    return [this](const testing::DNSRequest& req) {
      const auto& q = req.query.question.at(0);
      {
        common::MutexLock lock(mu_);
        names_.push_back(common::ToLower(q.name));
      }
      std::vector<std::string> records;
      if (q.type == 1) records.push_back(q.name + " 60 IN A 192.0.2.7");
      return testing::DNSReply::Of(testing::Answer(req.query, records));
    };
  }
  std::vector<std::string> Names() const {
    common::MutexLock lock(mu_);
    return names_;
  }

 private:
  mutable common::Mutex mu_;
  std::vector<std::string> names_ GUARDED_BY(mu_);
};

// The default brand's active and disabled templates, served by kresd in
// front of DNS-over-TLS test upstreams: every zone of the list the cache
// manager keeps away from upstreams is answered here, and names next to
// those zones still go upstream, so the server and the manager draw the
// same line.
TEST(LocalNamesKresdTest, TheServerKeepsExactlyTheSharedListLocal) {
  testing::ServerSandbox box;
  box.Enter({"1.1.1.1/32", "8.8.8.8/32"});
  AskedNames asked;
  testing::TLSTestServer cloudflare(box.ca(), {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}},
                                    asked.Handler());
  testing::TLSTestServer google(box.ca(), {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}}, asked.Handler());
  const brand::Config cfg = testing::DefaultBrandConfig();
  const std::vector<std::string> nearby = {"test.example.com.", "local.example.", "5.0.15.172.in-addr.arpa.",
                                           "9.9.128.100.in-addr.arpa.", "1.1.1.1.in-addr.arpa.",
                                           "localhost.example."};
  dnsrun::Runner runner(box.binary(), common::OS::kDarwin);
  for (const char* mode : {"active", "disabled"}) {
    auto text = Render(cfg, mode, {{"local_cache", true}});
    ASSERT_TRUE(text.has_value()) << text.error().message();
    ASSERT_TRUE(common::WriteFile(box.conf(), *text, 0644).has_value());
    ASSERT_TRUE(runner.Restart(box.conf()).has_value()) << mode;
    const std::string up = std::string("up-") + mode + ".example.";
    ASSERT_EQ(testing::DigUntil(up, "A", "192.0.2.7"), "192.0.2.7") << mode;

    EXPECT_EQ(testing::Dig("localhost", "A"), "127.0.0.1") << mode;
    EXPECT_EQ(testing::Dig("www.localhost", "A"), "127.0.0.1") << mode;
    for (const std::string& zone : LocalZones()) {
      EXPECT_EQ(testing::Dig("probe." + zone, "A"), zone == "localhost." ? "127.0.0.1" : "") << zone;
      (void)testing::Dig(zone, "PTR");
    }
    for (const std::string& name : nearby) EXPECT_EQ(testing::Dig(name, "A"), "192.0.2.7") << mode << " " << name;
  }
  runner.Stop();
  std::vector<std::string> names = asked.Names();
  for (const std::string& name : names) EXPECT_FALSE(IsLocalName(name)) << name << " was forwarded";
  for (const std::string& name : nearby) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " was not forwarded";
  }
}

}  // namespace
}  // namespace vntl::dravikfile
