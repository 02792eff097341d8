// One executable plays every simulated macOS tool; the name it is started
// under picks the tool. The state folder comes from VNTL_FAKEMAC_STATE.
// sudo and osascript start other programs, so they do not hold the state
// lock the way the other tools do.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/path.h"
#include "testing/fakemac/osascript.h"
#include "testing/fakemac/state.h"
#include "testing/fakemac/tools.h"

namespace fm = vntl::testing::fakemac;

namespace {

int Fail(const std::string& text, int status) {
  std::fputs(text.c_str(), stderr);
  return status;
}

// sudo -n PROGRAM ARGS...: runs PROGRAM as the current user (tests run as
// root), unless the state says a password would be needed.
int Sudo(const std::string& dir, const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "-n") {
    return Fail("sudo: a terminal is required to read the password\n", 1);
  }
  vntl::Result<fm::State> state = fm::Load(dir);
  if (!state) return Fail("fakemac: " + state.error().message() + "\n", 70);
  if (state->sudoPasswordRequired) return Fail("sudo: a password is required\n", 1);
  if (args.size() < 2) return Fail("usage: sudo -n command\n", 1);
  std::vector<char*> argv;
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  return Fail("sudo: " + args[1] + ": command not found\n", 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = vntl::common::Base(argc > 0 ? argv[0] : "");
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* dir = std::getenv(fm::kStateEnv);
  if (dir == nullptr || *dir == '\0') return Fail(std::string("fakemac: ") + fm::kStateEnv + " is not set\n", 70);

  fm::Call call = {name};
  call.insert(call.end(), args.begin(), args.end());
  if (auto logged = fm::AppendCall(dir, call); !logged) {
    return Fail("fakemac: " + logged.error().message() + "\n", 70);
  }
  if (name == "sudo") return Sudo(dir, args);
  if (name == "osascript") return fm::RunOsascript(dir, args);

  fm::ToolResult result;
  auto updated = fm::Update(dir, [&](fm::State& state) {
    result = fm::RunTool(name, args, state);
    return result.changed;
  });
  if (!updated) return Fail("fakemac: " + updated.error().message() + "\n", 70);
  std::fputs(result.out.c_str(), stdout);
  std::fputs(result.err.c_str(), stderr);
  return result.status;
}
