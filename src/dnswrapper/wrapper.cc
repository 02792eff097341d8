/*
 * Runs the DNS wrapper. Main checks the command line and the configuration file, creates the run
 * folder, makes the bind capability effective, and binds the configured loopback sockets. It then
 * drops all privileges and execve's kresd with those sockets and an adjusted environment. Binding
 * sits strictly between raising and dropping the capability, so it is the only step that runs with
 * it. Any failure prints a message and returns an exit status instead of exec'ing.
 */
#include "dnswrapper/wrapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "common/file.h"
#include "common/path.h"
#include "common/quote.h"
#include "dnswrapper/privileges.h"

extern char** environ;

namespace vntl::dnswrapper {

Result<std::string> ParseArgs(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("no arguments");
  // For example, {"-conf"} gives "-conf needs a configuration path" and {"-conf", "a", "b"} gives
  // unexpected argument "b".
  if (args[0] != "-conf") return Fail("unexpected argument " + common::Quote(args[0]));
  if (args.size() < 2 || args[1].empty()) return Fail("-conf needs a configuration path");
  if (args.size() > 2) return Fail("unexpected argument " + common::Quote(args[2]));
  return args[1];
}

Result<std::string> CheckConfig(const std::string& conf) {
  auto abs = common::Abs(conf);
  if (!abs) return Fail(abs.error());
  struct stat st;
  if (::stat(abs->c_str(), &st) != 0) return Fail(Error::Sys("stat", *abs, errno));
  if (!S_ISREG(st.st_mode)) return Failf("configuration {} is not a regular file", *abs);
  return *abs;
}

Result<std::string> PrepareRunDir(const std::string& conf) {
  const std::string dir = conf + ".run";
  // For example, a conf of /srv/x.conf gives /srv/x.conf.run. An entry that already exists falls
  // through to the checks below.
  if (::mkdir(dir.c_str(), 0700) == 0) return dir;
  if (errno != EEXIST) return Fail(Error::Sys("mkdir", dir, errno));
  // Never follow a link here: the server writes its cache into this folder.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return Fail(Error::Sys("lstat", dir, errno));
  // lstat reports a link as a link, so a symlink to a folder is refused here.
  if (!S_ISDIR(st.st_mode)) return Failf("run folder {} is not a directory", dir);
  return dir;
}

// Each -S takes the fd number as this process holds it. The number stays valid in kresd because
// the sockets carry no close-on-exec and so stay open across execve.
std::vector<std::string> KresdArgv(const std::string& kresd, const std::string& conf, const std::string& runDir,
                                   const ListenSockets& sockets) {
  // "-S FD" hands over a socket for plain DNS; kresd 5.6 refuses the
  // explicit kind "FD:dns", though its help shows the form.
  return {kresd, "-n", "-S", std::to_string(sockets.udp.get()), "-S", std::to_string(sockets.tcp.get()),
          "-c", conf, runDir};
}

std::vector<std::string> KresdEnv(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (const auto& e : env) {
    // Any incoming KRESD_NO_LISTEN is dropped, so exactly one entry, with value 1, reaches kresd.
    if (!e.starts_with("KRESD_NO_LISTEN=")) out.push_back(e);
  }
  out.push_back("KRESD_NO_LISTEN=1");
  return out;
}

Result<ListenSockets> BindConfiguredListen(const std::string& conf) {
  Result<std::string> text = common::ReadFileLimited(conf, kMaxConfigSize);
  if (!text) return Fail(text.error());
  if (text->size() > kMaxConfigSize) return Failf("configuration {} is too large", conf);
  Result<std::string> listen = ReadListenLine(*text);
  // Only listen-line errors get the configuration path as a prefix; ParseListenAddr's messages
  // already name the address.
  if (!listen) return FailWrap("configuration " + conf, listen.error());
  Result<ListenAddr> addr = ParseListenAddr(*listen);
  if (!addr) return Fail(addr.error());
  return BindListenSockets(*addr);
}

namespace {

int Failure(int status, const std::string& msg) {
  std::fprintf(stderr, "%s: %s\n", kName, msg.c_str());
  // Status 2 means a wrong command line, so the usage line follows the message.
  if (status == 2) std::fprintf(stderr, "usage: %s -conf PATH\n", kName);
  return status;
}

// The pointers point into v's strings, so v must stay alive and unchanged until execve. The
// trailing null ends the array.
std::vector<char*> CArgs(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int Main(const std::vector<std::string>& args, const std::string& kresd) {
  // Read before anything else, so DropPrivileges can compare it with the current parent and notice
  // that the starter has already exited.
  const pid_t parent = ::getppid();
  auto given = ParseArgs(args);
  if (!given) return Failure(2, given.error().message());
  auto conf = CheckConfig(*given);
  if (!conf) return Failure(1, conf.error().message());
  auto runDir = PrepareRunDir(*conf);
  if (!runDir) return Failure(1, runDir.error().message());

  if (auto raised = RaiseBindCapability(); !raised) return Failure(1, raised.error().message());
  auto sockets = BindConfiguredListen(*conf);
  if (!sockets) return Failure(1, sockets.error().message());
  if (auto dropped = DropPrivileges(parent); !dropped) return Failure(1, dropped.error().message());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env = KresdEnv(env);
  std::vector<std::string> argv = KresdArgv(kresd, *conf, *runDir, *sockets);
  std::vector<char*> cargv = CArgs(argv);
  std::vector<char*> cenv = CArgs(env);
  // exec, not spawn: the agent supervises this very process, so its kill
  // must land on the server and not on a wrapper left in between.
  ::execve(kresd.c_str(), cargv.data(), cenv.data());
  // Reached only when execve fails.
  return Failure(1, Error::Sys("exec", kresd, errno).message());
}

}  // namespace vntl::dnswrapper
