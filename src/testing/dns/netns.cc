#include "testing/dns/netns.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/error.h"

extern char** environ;

namespace vntl::testing {

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "private network: %s\n", what.c_str());
  std::abort();
}

void RunIP(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ);
  if (err != 0) Die("start ip: " + ErrnoText(err));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("ip " + args[1] + " " + args[2] + " failed");
}

}  // namespace

void EnterPrivateNetwork(const std::vector<std::string>& loopback_addresses) {
  if (unshare(CLONE_NEWNET) != 0) Die("unshare: " + ErrnoText(errno));
  RunIP({"link", "set", "lo", "up"});
  for (const std::string& addr : loopback_addresses) RunIP({"addr", "add", addr, "dev", "lo"});
}

}  // namespace vntl::testing
