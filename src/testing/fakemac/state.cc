#include "testing/fakemac/state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "common/unique_fd.h"

namespace vntl::testing::fakemac {

using nlohmann::json;

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Service, name, disabled, dns)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(HardwarePort, name, device, address)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Interface, up, active, inet, inet6, dhcpDNS)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Route, gateway, interface)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WiFi, power, network)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Outcome, out, err, status)
NLOHMANN_JSON_SERIALIZE_ENUM(OpenOutcome, {{OpenOutcome::kOpens, "opens"},
                                           {OpenOutcome::kFailsToStart, "fails-to-start"},
                                           {OpenOutcome::kExitsNonZero, "exits-non-zero"}})
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Desktop, session, button, adminApproves)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ShownAlert, title, message, style, buttons)

namespace {

template <typename T>
void PutOptional(json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

template <typename T>
void GetOptional(const json& j, const char* key, std::optional<T>& v) {
  if (j.contains(key) && !j.at(key).is_null()) v = j.at(key).get<T>();
}

template <typename T>
void GetIf(const json& j, const char* key, T& v) {
  if (j.contains(key)) j.at(key).get_to(v);
}

json ToJSON(const State& s) {
  json j;
  j["services"] = s.services;
  j["ports"] = s.ports;
  j["interfaces"] = s.interfaces;
  PutOptional(j, "defaultRoute", s.defaultRoute);
  j["wifi"] = s.wifi;
  j["defaults"] = s.defaults;
  PutOptional(j, "consoleUser", s.consoleUser);
  j["sudoPasswordRequired"] = s.sudoPasswordRequired;
  j["processes"] = s.processes;
  j["launchd"] = s.launchd;
  j["receipts"] = s.receipts;
  j["overrides"] = s.overrides;
  j["open"] = s.open;
  j["desktop"] = s.desktop;
  j["alerts"] = s.alerts;
  j["codesignFailures"] = s.codesignFailures;
  return j;
}

State FromJSON(const json& j) {
  State s;
  GetIf(j, "services", s.services);
  GetIf(j, "ports", s.ports);
  GetIf(j, "interfaces", s.interfaces);
  GetOptional(j, "defaultRoute", s.defaultRoute);
  GetIf(j, "wifi", s.wifi);
  GetIf(j, "defaults", s.defaults);
  GetOptional(j, "consoleUser", s.consoleUser);
  GetIf(j, "sudoPasswordRequired", s.sudoPasswordRequired);
  GetIf(j, "processes", s.processes);
  GetIf(j, "launchd", s.launchd);
  GetIf(j, "receipts", s.receipts);
  GetIf(j, "overrides", s.overrides);
  GetIf(j, "open", s.open);
  GetIf(j, "desktop", s.desktop);
  GetIf(j, "alerts", s.alerts);
  GetIf(j, "codesignFailures", s.codesignFailures);
  return s;
}

// Texts with invalid UTF-8 (a test may pass any bytes) are kept readable
// rather than refused.
std::string Dump(const json& j, int indent) { return j.dump(indent, ' ', false, json::error_handler_t::replace); }

// Holds an exclusive lock on the state folder's lock file while alive.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir)
      : fd_(::open(common::Join({dir, "lock"}).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.valid()) ::flock(fd_.get(), LOCK_EX);
  }
  bool ok() const { return fd_.valid(); }

 private:
  common::UniqueFd fd_;
};

}  // namespace

Service* State::FindService(const std::string& name) {
  for (Service& s : services) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Interface* State::FindInterface(const std::string& device) {
  auto it = interfaces.find(device);
  return it == interfaces.end() ? nullptr : &it->second;
}

std::string StatePath(const std::string& dir) { return common::Join({dir, "state.json"}); }
std::string CallLogPath(const std::string& dir) { return common::Join({dir, "calls.jsonl"}); }

Result<State> Load(const std::string& dir) {
  std::string path = StatePath(dir);
  if (!common::Exists(path)) return State{};
  Result<std::string> text = common::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  try {
    return FromJSON(json::parse(*text));
  } catch (const json::exception& e) {
    return Failf("parse {}: {}", path, e.what());
  }
}

Result<void> Save(const std::string& dir, const State& state) {
  return common::WriteFile(StatePath(dir), Dump(ToJSON(state), 2) + "\n", 0644);
}

Result<void> Update(const std::string& dir, const std::function<bool(State&)>& fn) {
  FolderLock lock(dir);
  if (!lock.ok()) return Fail(Error::Sys("open", common::Join({dir, "lock"}), errno));
  Result<State> state = Load(dir);
  if (!state) return std::unexpected(state.error());
  if (!fn(*state)) return {};
  return Save(dir, *state);
}

Result<void> AppendCall(const std::string& dir, const Call& call) {
  std::string path = CallLogPath(dir);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(Error::Sys("open", path, errno));
  // One write per line under the lock, so concurrent tools never interleave.
  FolderLock lock(dir);
  int err = common::WriteAll(fd, Dump(json(call), -1) + "\n");
  ::close(fd);
  if (err != 0) return Fail(Error::Sys("write", path, err));
  return {};
}

Result<std::vector<Call>> ReadCalls(const std::string& dir) {
  std::string path = CallLogPath(dir);
  if (!common::Exists(path)) return std::vector<Call>{};
  Result<std::string> text = common::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  std::vector<Call> calls;
  try {
    for (const std::string& line : common::Lines(*text)) {
      if (!line.empty()) calls.push_back(json::parse(line).get<Call>());
    }
  } catch (const json::exception& e) {
    return Failf("parse {}: {}", path, e.what());
  }
  return calls;
}

}  // namespace vntl::testing::fakemac
