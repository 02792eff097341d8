#include "privhelper/privhelper.h"

#include <unistd.h>

#include "common/quote.h"
#include "common/strings.h"
#include "obf/obf.h"
#include "platform/run_tool.h"
#include "safe/names.h"
#include "safe/system_dns.h"

namespace vntl::privhelper {

namespace {

std::vector<std::string> parseServiceList(std::string_view out) {
  std::vector<std::string> names;
  for (const std::string& raw : common::Split(out, "\n")) {
    std::string_view line = common::TrimSpace(raw);
    if (line.empty() || line.starts_with("An asterisk")) continue;
    // A disabled service is still a service the system knows.
    if (line.starts_with("*")) line = common::TrimSpace(line.substr(1));
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

}  // namespace

Result<void> Helper::Run(std::string_view verb, const std::vector<std::string>& args) const {
  if (euid_() != 0) return Fail("privileged helper must run as root");
  if (verb == "ping") return {};
  if (verb == obf::D(obf::kHelperFlushVerb)) return system_->FlushSystemDNSCache();
  if (verb == obf::D(obf::kHelperSetServersVerb)) return setDNSServers(args);
  if (verb == obf::D(obf::kHelperRestoreDHCPVerb)) return restoreDHCPDNS(args);
  return Fail("unknown command");
}

Result<void> DarwinSystem::FlushSystemDNSCache() const {
  (void)platform::RunSilent(tools_.runner, {tools_.cacheFlush, obf::D(obf::kCacheFlushArgument)}, kToolTimeout);
  return platform::RunSilent(tools_.runner, {tools_.signal, "-HUP", obf::D(obf::kResolverProcessName)}, kToolTimeout);
}

std::optional<size_t> DarwinSystem::RefusedServer(const std::string&, const std::vector<std::string>& servers) const {
  for (size_t i = 0; i < servers.size(); ++i) {
    if (!safe::ValidatePrivhelperDNS(servers[i])) return i;
  }
  return std::nullopt;
}

Result<void> DarwinSystem::SetSystemDNSServers(const std::string& service,
                                               const std::vector<std::string>& servers) const {
  std::vector<std::string> argv = {tools_.networkConfig, obf::D(obf::kSetDNSServersOption), service};
  argv.insert(argv.end(), servers.begin(), servers.end());
  return platform::RunSilent(tools_.runner, argv, kToolTimeout);
}

Result<void> DarwinSystem::RestoreDHCPDNS(const std::string& service) const {
  return platform::RunSilent(
      tools_.runner,
      {tools_.networkConfig, obf::D(obf::kSetDNSServersOption), service, obf::D(obf::kEmptyDNSServersKeyword)},
      kToolTimeout);
}

Result<std::vector<std::string>> DarwinSystem::ListAllServices() const {
  platform::RunResult r =
      platform::RunOutput(tools_.runner, {tools_.networkConfig, "-listallnetworkservices"}, kToolTimeout);
  if (!r.ok()) return FailWrap("list network services", r.status.error());
  std::vector<std::string> names = parseServiceList(r.out);
  if (names.empty()) return Fail("no network services found");
  return names;
}

Result<void> Helper::setDNSServers(const std::vector<std::string>& args) const {
  if (args.size() < 2) return Fail("service and at least one DNS server required");
  const std::string& service = args[0];
  if (!safe::ValidServiceName(service)) return Fail("invalid service name");
  if (auto known = validateNetworkService(service); !known) return known;
  const std::vector<std::string> servers(args.begin() + 1, args.end());
  if (std::optional<size_t> refused = system_->RefusedServer(service, servers)) {
    return Failf("invalid DNS server: {}", servers[*refused]);
  }
  return system_->SetSystemDNSServers(service, servers);
}

Result<void> Helper::restoreDHCPDNS(const std::vector<std::string>& args) const {
  if (args.empty()) return Fail("service required");
  const std::string& service = args[0];
  if (!safe::ValidServiceName(service)) return Fail("invalid service name");
  if (auto known = validateNetworkService(service); !known) return known;
  return system_->RestoreDHCPDNS(service);
}

Result<void> Helper::validateNetworkService(std::string_view name) const {
  std::string_view trimmed = common::TrimSpace(name);
  if (trimmed.empty()) return Fail("invalid service name");
  Result<std::vector<std::string>> services = networkServices();
  if (!services) return std::unexpected(services.error());
  for (const std::string& s : *services) {
    if (s == trimmed) return {};
  }
  return Failf("unknown network service {}", common::Quote(trimmed));
}

Result<std::vector<std::string>> Helper::networkServices() const {
  return cache_->Get([this] { return system_->ListAllServices(); });
}

Result<void> Run(std::string_view verb, const std::vector<std::string>& args, const platform::DarwinTools& tools) {
  return Run(verb, args, std::make_shared<DarwinSystem>(tools));
}

Result<void> Run(std::string_view verb, const std::vector<std::string>& args, std::shared_ptr<const System> system) {
  static ServiceListCache* cache = new ServiceListCache;
  return Helper(
             std::move(system), [] { return ::geteuid(); }, cache)
      .Run(verb, args);
}

}  // namespace vntl::privhelper
