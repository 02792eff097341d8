// The controller's steady state: one refresh when nothing has to change
// (CPU time of this process, children excluded, and how many commands run
// as root), and the resident memory of a running controller whose cache
// holds 4096 answers. Runs on the simulated Mac with a stand-in DNS server;
// needs loopback only, so run it inside a private network namespace.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>

#include "brand/brand_fixture.h"
#include "brand/load.h"
#include "common/file.h"
#include "platformset/darwin.h"
#include "platformset/simulated_darwin.h"
#include "toolkit/headless.h"
#include "tray/controller.h"
#include "tray/run.h"

namespace vntl::tray {
namespace {

double CPUSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);  // this process's threads only, never its children
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The default brand's settings on a Mac with one Wi-Fi service: the agent
// active, the local cache in effect, the server running.
struct Agent {
  explicit Agent(bool serviceStep = true) {
    home.dir().WriteFile("Library/Application Support/Vantrel/bin/fake-dns", "#!/bin/sh\nexec sleep 100000\n", 0755);
    const std::string brandDir = VNTL_BRAND_DIR;
    for (const char* t : {"vntl_config.template_active", "vntl_config.template_disabled",
                          "vntl_config.template_captive"}) {
      home.dir().WriteFile(std::string("Library/Application Support/Vantrel/") + t,
                           common::ReadFile(brandDir + "/" + t).value());
    }
    std::string yaml = common::ReadFile(brandDir + "/brand.yaml").value();
    yaml.replace(yaml.find("dns_binary: vantrel-dns"), 23, "dns_binary: " + home.support() + "/bin/fake-dns");
    yaml.replace(yaml.find("agent_binary: dravik-agent"), 26, "agent_binary: " + home.support() + "/bin/fake-dns");
    cfg = brand::Load(home.dir().WriteFile("Library/Application Support/Vantrel/brand.yaml", yaml)).value();
    // The heartbeat and the query log are not part of one refresh.
    cfg.network_monitor.enabled = false;
    cfg.dns_cache.capture_queries = false;
    cfg.local_dns.enabled = serviceStep;

    mac.InstallPrivilegedHelper("usr/local/bin/vntl-privileged-helper");
    mac.AddService("Wi-Fi", "en0");
    mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
    platform = platformset::Darwin(platformset::SimulatedDarwinTools(mac), {});
    Options options;
    options.checkForUpdates = false;
    controller = std::make_unique<Controller>(cfg, ExpandedPaths(cfg), platform, tk, options);
    controller->onReady();
  }
  ~Agent() { controller->onExit(); }

  brand::BrandHome home;
  testing::SimulatedMac mac;
  toolkit::HeadlessToolkit tk;
  brand::Config cfg;
  platformset::PlatformSet platform;
  std::unique_ptr<Controller> controller;
};

// Arg 1: with the system DNS step (the real steady state); arg 0: the
// controller's own work alone, without the five read commands of that step.
void BM_SteadyRefresh(benchmark::State& state) {
  Agent agent(state.range(0) == 1);
  agent.controller->refreshAll();  // settle: the services are in line from here on
  const size_t elevatedBefore = agent.mac.CallsTo("sudo").size();
  const size_t commandsBefore = agent.mac.Calls().size();
  const double cpuBefore = CPUSeconds();
  for (auto _ : state) agent.controller->refreshAll();
  const double cpu = CPUSeconds() - cpuBefore;
  const size_t elevated = agent.mac.CallsTo("sudo").size() - elevatedBefore;
  const size_t commands = agent.mac.Calls().size() - commandsBefore;
  state.counters["commands_per_refresh"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_refresh"] = cpu * 1e3 / static_cast<double>(state.iterations());
  state.counters["elevated_runs_per_refresh"] =
      static_cast<double>(elevated) / static_cast<double>(state.iterations());
  if (!agent.controller->Runner().Running()) state.SkipWithError("the server is not running");
}
BENCHMARK(BM_SteadyRefresh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ResidentWith4096Entries(benchmark::State& state) {
  for (auto _ : state) {
    Agent agent;
    state.counters["resident_empty_MiB"] = ResidentMiB();
    dnscache::Manager* cache = agent.controller->Cache();
    const Time now = Time::Now();
    for (int i = 0; i < 4096; ++i) {
      std::string name = "host" + std::to_string(i) + ".example.com.";
      cache->Store().Put(dnscache::Entry{.Name = name,
                                         .QType = 1,
                                         .Answers = {name + "\t300\tIN\tA\t192.0.2.1", name + "\t300\tIN\tA\t192.0.2.2"},
                                         .OriginalTTL = 300,
                                         .CachedAt = now,
                                         .ExpiresAt = now.Add(std::chrono::seconds(300)),
                                         .LastAccess = now,
                                         .NetworkGen = 0});
    }
    agent.controller->refreshAll();
    state.counters["cached_entries"] = static_cast<double>(cache->Store().Len());
    state.counters["resident_MiB"] = ResidentMiB();
  }
}
BENCHMARK(BM_ResidentWith4096Entries)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vntl::tray
