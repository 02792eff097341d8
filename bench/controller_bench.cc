// The controller's steady state, each figure with its goal in the label:
// one refresh when nothing has to change (CPU time of this process,
// children excluded, and how many commands run as root; goal <= 2 ms, 0
// elevated), the resident memory of a running controller whose cache
// holds 4096 real-shaped answers, after a burst of 1000 menu clicks too
// (goal <= 12 MiB), and its CPU while idle for two minutes (goal <= 0.5 %).
// Runs on the simulated Mac with a stand-in DNS server; needs loopback
// only, so run it inside a private network namespace. These measure the
// controller inside this process, not the installed agent.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <memory>
#include <string>

#include "bench/real_shaped.h"
#include "brand/test_fixture.h"
#include "brand/load.h"
#include "common/file.h"
#include "dnscache/manager_peer.h"
#include "platformset/darwin.h"
#include "platformset/test_darwin.h"
#include "toolkit/headless.h"
#include "tray/controller.h"
#include "tray/run.h"
#include "testing/build_tree.h"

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
    const std::string brandDir = testing::BuildTreePath(VNTL_BRAND_DIR);
    for (const char* t : {"vntl_config.template_active", "vntl_config.template_disabled",
                          "vntl_config.template_captive"}) {
      home.dir().WriteFile(std::string("Library/Application Support/Vantrel/") + t,
                           common::ReadFile(brandDir + "/" + t).value());
    }
    std::string yaml = common::ReadFile(brandDir + "/brand.yaml").value();
    // The controller runs on the simulated Mac, so the brand is read as on
    // macOS, where the support folder may hold the stand-in server; the
    // Linux entries would have to name installed programs.
    for (size_t at; (at = yaml.find("dns_binary: vantrel-dns")) != std::string::npos;) {
      yaml.replace(at, 23, "dns_binary: " + home.support() + "/bin/fake-dns");
    }
    for (size_t at; (at = yaml.find("agent_binary: dravik-agent")) != std::string::npos;) {
      yaml.replace(at, 26, "agent_binary: " + home.support() + "/bin/fake-dns");
    }
    auto loaded = brand::LoadMac(home.dir().WriteFile("Library/Application Support/Vantrel/brand.yaml", yaml));
    if (!loaded) {
      std::fprintf(stderr, "brand: %s\n", loaded.error().message().c_str());
      std::exit(1);
    }
    cfg = *loaded;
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
  state.SetLabel("goal: cpu_ms_per_refresh <= 2, elevated_runs_per_refresh 0");
}
BENCHMARK(BM_SteadyRefresh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(50);

void Fill4096(Agent& agent) {
  dnscache::ManagerPeer cache(*agent.controller->Cache());
  for (dnscache::Entry& e : bench::RealShapedEntries(4096, Time::Now())) {
    e.NetworkGen = 0;
    cache.Store().Put(std::move(e));
  }
}

void BM_ResidentWith4096Entries(benchmark::State& state) {
  for (auto _ : state) {
    Agent agent;
    state.counters["resident_empty_MiB"] = ResidentMiB();
    Fill4096(agent);
    agent.controller->refreshAll();
    const dnscache::Cache& cached = dnscache::ManagerPeer(*agent.controller->Cache()).Store();
    state.counters["cached_entries"] = static_cast<double>(cached.Len());
    state.counters["resident_MiB"] = ResidentMiB();
    // A burst of clicks on a feature, each a refresh of its own: the high
    // mark must come back down.
    for (int i = 0; i < 1000; ++i) agent.controller->refreshAll();
    state.counters["resident_after_1000_refreshes_MiB"] = ResidentMiB();
  }
  state.SetLabel("goal: resident_MiB <= 12, and no higher after the burst");
}
BENCHMARK(BM_ResidentWith4096Entries)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two minutes of a running controller with 4096 cached answers and its
// timers (refresh, renewal loop) going: CPU of this process over wall time.
void BM_IdleCPU(benchmark::State& state) {
  for (auto _ : state) {
    Agent agent;
    Fill4096(agent);
    agent.controller->refreshAll();
    const double cpuBefore = CPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["idle_cpu_percent"] = (CPUSeconds() - cpuBefore) / wall * 100;
  }
  state.SetLabel("goal: idle_cpu_percent <= 0.5");
}
BENCHMARK(BM_IdleCPU)->Arg(120)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vntl::tray
