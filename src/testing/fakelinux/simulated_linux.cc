#include "testing/fakelinux/simulated_linux.h"

#include <unistd.h>

#include <stdexcept>

#include "common/file.h"
#include "common/strings.h"
#include "testing/build_tree.h"

namespace vntl::testing {

namespace {

std::string StateDir(const TempDir& dir) { return dir.Path("state"); }

}  // namespace

SimulatedLinux::SimulatedLinux() : env_("VNTL_FAKELINUX_STATE", dir_.MakeDir("state").c_str()) {
  dir_.MakeDir("bin");
  for (const char* tool : {"nmcli", "resolvectl", "ip", "nscd", "sudo"}) {
    if (::symlink(BuildTreePath(VNTL_FAKELINUX_BINARY).c_str(), ToolPath(tool).c_str()) != 0) {
      throw std::runtime_error("simulated linux: cannot link " + std::string(tool));
    }
  }
  Set({{"nm_running", false}, {"connections", nlohmann::json::array()}, {"devices", nlohmann::json::array()}});
  dir_.WriteFile("state/calls.json", "");
}

std::string SimulatedLinux::ToolPath(std::string_view name) const { return dir_.Path("bin/" + std::string(name)); }

nlohmann::json SimulatedLinux::Get() const {
  Result<std::string> text = common::ReadFile(StateDir(dir_) + "/state.json");
  if (!text) throw std::runtime_error("simulated linux: " + text.error().message());
  return nlohmann::json::parse(*text);
}

void SimulatedLinux::Set(const nlohmann::json& state) const {
  if (!common::WriteFile(StateDir(dir_) + "/state.json", state.dump(2), 0644)) {
    throw std::runtime_error("simulated linux: cannot write the state");
  }
}

void SimulatedLinux::Update(const std::function<void(nlohmann::json&)>& fn) const {
  nlohmann::json state = Get();
  fn(state);
  Set(state);
}

std::vector<SimulatedLinux::Call> SimulatedLinux::Calls() const {
  Result<std::string> text = common::ReadFile(StateDir(dir_) + "/calls.json");
  if (!text) throw std::runtime_error("simulated linux: " + text.error().message());
  std::vector<Call> calls;
  for (const std::string& line : common::Split(*text, "\n")) {
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line).get<Call>());
  }
  return calls;
}

std::vector<SimulatedLinux::Call> SimulatedLinux::CallsOf(std::string_view name) const {
  std::vector<Call> matching;
  for (Call& c : Calls()) {
    if (c[0] == name) matching.push_back(std::move(c));
  }
  return matching;
}

}  // namespace vntl::testing
