#include "testing/server/server_sandbox.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "common/file.h"
#include "common/strings.h"
#include "platform/process.h"
#include "testing/dns/netns.h"
#include "testing/build_tree.h"

namespace vntl::testing {

namespace {

// Both TLS libraries in play read the system bundle from here.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "server sandbox: %s: %s\n", what, ErrnoText(errno).c_str());
  std::exit(1);
}

}  // namespace

brand::Config DefaultBrandConfig() {
  brand::Config cfg;
  cfg.baseDir = BuildTreePath(VNTL_BRAND_DIR);
  cfg.vntl_config = {"127.0.0.1:53", "vntl_config.template_active", "vntl_config.template_disabled",
                     "vntl_config.template_captive"};
  cfg.expired_behavior.remote_hosts = {"1.1.1.1", "8.8.8.8"};
  cfg.dns_cache.enabled = true;
  cfg.dns_cache.capture_queries = true;
  cfg.paths.darwin.state_file = "~/Library/Application Support/Vantrel/state.json";
  return cfg;
}

void ServerSandbox::Enter(const std::vector<std::string>& addresses) {
  Check(::unshare(CLONE_NEWNS) == 0, "unshare mount namespace");
  Check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "make mounts private");
  EnterPrivateNetwork(addresses);
  const std::string bundle = ca_.WriteCertFile(tmp_.path(), "bundle.pem");
  Check(::mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) == 0, "mount the test CA bundle");

  home_.emplace("HOME", tmp_.MakeDir("home").c_str());
  root_ = tmp_.MakeDir("home/Library/Application Support/Vantrel");
  Result<std::string> wrapper = common::ReadFile(BuildTreePath(VNTL_DNS_WRAPPER));
  Check(wrapper.has_value(), "read the DNS server wrapper");
  binary_ = tmp_.WriteFile("home/Library/Application Support/Vantrel/bin/vantrel-dns", *wrapper, 0755);
}

void ServerSandbox::AddDefaultRoute() {
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"},
           {"ip", "link", "set", "veth0", "up"},
           {"ip", "link", "set", "veth1", "up"},
           {"ip", "addr", "add", "192.168.1.20/24", "dev", "veth0"},
           {"ip", "route", "add", "default", "via", "192.168.1.1", "dev", "veth0"}}) {
    platform::RunResult r = platform::Run(argv, platform::RunOptions::CombinedOutput());
    Check(r.ok(), (common::Join(argv, " ") + ": " + r.out).c_str());
  }
}

std::string QuietConfigHead(const std::string& listen) {
  return "-- listen: \"" + listen + "\"\n"
         "trust_anchors.remove('.')\n"
         "for _, name in ipairs({ 'ta_update', 'ta_signal_query', 'priming', 'detect_time_skew' }) do\n"
         "\tmodules.unload(name)\n"
         "end\n";
}

std::string AnswerEverythingConfig(const std::string& ip) {
  return QuietConfigHead("127.0.0.1:53") +
         "policy.add(policy.all(policy.ANSWER({ [kres.type.A] = { rdata = kres.str2ip('" + ip + "'), ttl = 60 } })))\n";
}

}  // namespace vntl::testing
