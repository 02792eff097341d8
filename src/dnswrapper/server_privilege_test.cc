// The installed wrapper, with the port-53 capability as the package gives
// it, run by other users on the real Knot Resolver inside the test's own
// network and mount namespace: whatever Lua the configuration holds, the
// server holds no capability and nothing beyond its caller's own rights,
// the wrapper binds only loopback, and the server dies with its starter.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "gotmpl/funcs.h"
#include "platform/process.h"
#include "testing/dns/kdig.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::dnswrapper {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 4242;  // a second account; it needs no entry in the user database
const std::string kNone = "0000000000000000";

// Lua that writes what the server holds to `out` and ends the server: its
// capability sets, no_new_privs, its user, what a shell it starts holds,
// whether it can bind a web port or a second DNS address, and the
// endpoints it serves on.
std::string ReportAndExit(const std::string& out, const std::string& extra = "") {
  return "local out = assert(io.open(" + gotmpl::LuaQuote(out) + ", 'w'))\n"
         "for line in io.lines('/proc/self/status') do\n"
         "\tif line:match('^Cap[IPEA][nrfm][hmfb]') or line:match('^NoNewPrivs') then out:write(line, '\\n') end\n"
         "end\n"
         "local id = io.popen('id -u'); out:write('uid ', id:read('*l'), '\\n'); id:close()\n"
         "local sh = io.popen([[sh -c 'grep -E \"^Cap(Prm|Eff|Amb)\" /proc/self/status']])\n"
         "out:write('shell ', (sh:read('*a'):gsub('\\n', ' ')), '\\n'); sh:close()\n"
         "out:write('bind 127.0.0.1:80 ', tostring(pcall(net.listen, '127.0.0.1', 80)), '\\n')\n"
         "out:write('bind 127.0.0.2:53 ', tostring(pcall(net.listen, '127.0.0.2', 53)), '\\n')\n"
         "for _, ep in ipairs(net.list()) do\n"
         "\tout:write('endpoint ', ep.transport.ip, ' ', ep.transport.port, ' ', ep.transport.protocol, '\\n')\n"
         "end\n" +
         extra +
         "out:close()\n"
         "os.exit(0)\n";
}

// What ReportAndExit writes for a server of `uid` that holds nothing.
std::string Unprivileged(uid_t uid) {
  return "CapInh:\t" + kNone + "\nCapPrm:\t" + kNone + "\nCapEff:\t" + kNone + "\nCapAmb:\t" + kNone +
         "\nNoNewPrivs:\t1\n"
         "uid " + std::to_string(uid) + "\n"
         "shell CapPrm:\t" + kNone + " CapEff:\t" + kNone + " CapAmb:\t" + kNone + " \n"
         "bind 127.0.0.1:80 false\n"
         "bind 127.0.0.2:53 false\n"
         "endpoint 127.0.0.1 53 udp\n"
         "endpoint 127.0.0.1 53 tcp\n";
}

class ServerPrivilegeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Enter({"192.0.2.1/32"});
    // Everyone may reach the installed wrapper, as under /usr/lib.
    for (std::string dir = common::Dir(box_.binary()); dir.size() > 1; dir = common::Dir(dir)) {
      ::chmod(dir.c_str(), 0755);
      if (dir == box_.tmp().path()) break;
    }
    platform::RunResult cap = platform::Run({"/usr/sbin/setcap", "cap_net_bind_service=p", box_.binary()},
                                            platform::RunOptions::CombinedOutput());
    ASSERT_TRUE(cap.ok()) << cap.out;
  }

  // A folder owned by `uid` with `mode`.
  std::string OwnedDir(const std::string& rel, uid_t uid, mode_t mode) {
    const std::string dir = box_.tmp().MakeDir(rel);
    EXPECT_EQ(::chown(dir.c_str(), uid, uid), 0);
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
  }

  // A file owned by `uid` with `mode`.
  std::string OwnedFile(const std::string& rel, const std::string& text, uid_t uid, mode_t mode) {
    const std::string path = box_.tmp().WriteFile(rel, text, mode);
    EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // The wrapper on conf, as `uid`, within a time limit.
  platform::RunResult RunAs(uid_t uid, const std::string& conf) {
    const std::string id = std::to_string(uid);
    return platform::Run({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", box_.binary(),
                          "-conf", conf},
                         platform::RunOptions::CombinedOutput().WithTimeout(30s));
  }

  testing::ServerSandbox box_;
};

// The capability binds the sockets and goes no further: the server, the
// shell its Lua starts and anything it tries to bind itself hold nothing.
TEST_F(ServerPrivilegeTest, ServerHoldsNoCapability) {
  const std::string dir = OwnedDir("nobody", kNobody, 0700);
  const std::string conf = OwnedFile("nobody/VNTLConfigfile",
                                     testing::QuietConfigHead("127.0.0.1:53") + ReportAndExit(dir + "/report"), kNobody,
                                     0644);
  platform::RunResult run = RunAs(kNobody, conf);
  ASSERT_TRUE(run.ok()) << run.status.error().message() << "\n" << run.out;
  EXPECT_EQ(common::ReadFile(dir + "/report").value_or(""), Unprivileged(kNobody));
}

// A configuration of another account runs with the caller's rights and no
// more: it cannot touch the other account's private files, and the other
// account's own private configuration cannot be used at all.
TEST_F(ServerPrivilegeTest, AnotherAccountsConfigurationGivesOnlyTheCallersRights) {
  const std::string secret = OwnedFile("other/private/secret", "mine\n", kOther, 0600);
  OwnedDir("other/private", kOther, 0700);
  const std::string shared = box_.tmp().MakeDir("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);  // as /tmp
  const std::string report = shared + "/report";
  const std::string steal = "out:write('read secret ', tostring(io.open(" + gotmpl::LuaQuote(secret) +
                            ") ~= nil), '\\n')\n"
                            "out:write('plant ', tostring(io.open(" +
                            gotmpl::LuaQuote(common::Dir(secret) + "/planted") + ", 'w') ~= nil), '\\n')\n";
  const std::string conf = OwnedFile("shared/VNTLConfigfile",
                                     testing::QuietConfigHead("127.0.0.1:53") + ReportAndExit(report, steal), kOther,
                                     0644);
  platform::RunResult run = RunAs(kNobody, conf);
  ASSERT_TRUE(run.ok()) << run.status.error().message() << "\n" << run.out;
  EXPECT_EQ(common::ReadFile(report).value_or(""), Unprivileged(kNobody) + "read secret false\nplant false\n");
  EXPECT_FALSE(common::Exists(common::Dir(secret) + "/planted"));

  // The other account's configuration in its own private folder: not even
  // readable.
  OwnedDir("other/state", kOther, 0700);
  const std::string own = OwnedFile("other/state/VNTLConfigfile",
                                    testing::QuietConfigHead("127.0.0.1:53") + ReportAndExit(report), kOther, 0600);
  run = RunAs(kNobody, own);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "vantrel-dns: stat " + own + ": permission denied\n");
}

// Only loopback, on the DNS port or an unprivileged one: a configuration
// that names any other address starts no server, whatever its Lua says.
TEST_F(ServerPrivilegeTest, NonLoopbackListenIsRefused) {
  const std::string dir = OwnedDir("nobody", kNobody, 0700);
  const struct {
    const char* listen;
    const char* want;
  } cases[] = {
      {"192.0.2.1:53", "vantrel-dns: listen address 192.0.2.1 is not a loopback address\n"},
      {"127.0.0.1:80", "vantrel-dns: listen port 80 is neither 53 nor unprivileged\n"},
  };
  for (const auto& c : cases) {
    const std::string host = std::string(c.listen).substr(0, std::string(c.listen).find(':'));
    const std::string port = std::string(c.listen).substr(host.size() + 1);
    const std::string conf = OwnedFile("nobody/VNTLConfigfile",
                                       testing::QuietConfigHead(c.listen) + "net.listen('" + host + "', " + port +
                                           ", { kind = 'dns' })\npolicy.add(policy.all(policy.REFUSE))\n",
                                       kNobody, 0644);
    platform::RunResult run = RunAs(kNobody, conf);
    EXPECT_EQ(run.exitCode, 1) << c.listen << ": " << (run.ok() ? "" : run.status.error().message());
    EXPECT_EQ(run.out, c.want);
  }
}

// Whether the process has ended (a zombie not yet waited for counts).
bool Ended(pid_t pid) {
  std::string stat = common::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

bool EndsWithin(pid_t pid, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (Ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return Ended(pid);
}

const std::string kServing =
    "policy.add(policy.domains(policy.ANSWER({ [kres.type.TXT] = { rdata = '\\2ok', ttl = 0 } }, true),\n"
    "\tpolicy.todnames({ 'health.vantrel.invalid.' })))\n"
    "policy.add(policy.all(policy.REFUSE))\n";

// The server is killed when the thread that started it ends, as when the
// agent that started it is gone: no server is left behind.
TEST_F(ServerPrivilegeTest, ServerDiesWithTheThreadThatStartedIt) {
  const std::string conf = box_.tmp().WriteFile("VNTLConfigfile", testing::QuietConfigHead("127.0.0.1:53") + kServing);
  std::unique_ptr<platform::Child> server;
  std::string answer;
  // A task that starts the server and ends once it serves.
  std::thread starter([&] {
    auto child = platform::Child::Start({box_.binary(), "-conf", conf}, platform::RunOptions::Silent());
    if (child) server = std::move(*child);
    answer = testing::DigUntil("health.vantrel.invalid", "TXT", "\"ok\"");
  });
  starter.join();
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(answer, "\"ok\"");
  EXPECT_TRUE(EndsWithin(server->pid(), 20s));
  Result<void> ended = server->Wait();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().message(), "signal: killed");
  EXPECT_EQ(testing::Dig("health.vantrel.invalid", "TXT"), "");
}

TEST_F(ServerPrivilegeTest, ServerDiesWithTheProcessThatStartedIt) {
  const std::string conf = box_.tmp().WriteFile("VNTLConfigfile", testing::QuietConfigHead("127.0.0.1:53") + kServing);
  // A parent that starts the server, waits for it, and is then killed.
  auto parent = platform::Child::Start({"/bin/sh", "-c", "\"$0\" -conf \"$1\" & echo $! > \"$1.pid\"; wait",
                                        box_.binary(), conf},
                                       platform::RunOptions::Silent());
  ASSERT_TRUE(parent.has_value()) << parent.error().message();
  ASSERT_EQ(testing::DigUntil("health.vantrel.invalid", "TXT", "\"ok\""), "\"ok\"");
  const pid_t server = std::stoi(common::ReadFile(conf + ".pid").value_or("0"));
  ASSERT_GT(server, 0);
  (*parent)->Kill();
  (void)(*parent)->Wait();
  EXPECT_TRUE(EndsWithin(server, 20s));
  EXPECT_EQ(testing::Dig("health.vantrel.invalid", "TXT"), "");
}

}  // namespace
}  // namespace vntl::dnswrapper
