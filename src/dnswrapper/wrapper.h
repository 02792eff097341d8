#ifndef VNTL_DNSWRAPPER_WRAPPER_H_
#define VNTL_DNSWRAPPER_WRAPPER_H_

#include <string>
#include <vector>

#include "common/error.h"
#include "dnswrapper/listen.h"

// The DNS server executable the agent starts: it takes exactly "-conf PATH",
// prepares a run folder beside that configuration, binds the loopback
// address the configuration names (the only thing its port-53 capability
// is for), drops every privilege and replaces itself with Knot Resolver,
// handing it the sockets. The agent's signals reach the server itself, and
// the server, whose Lua configuration is code, never holds a capability.
namespace vntl::dnswrapper {

// The name this executable goes by in its messages.
inline constexpr const char* kName = "vantrel-dns";

// ParseArgs accepts exactly {"-conf", PATH} with a non-empty PATH and
// returns PATH. Errors: "no arguments", "-conf needs a configuration path",
// "unexpected argument %q".
Result<std::string> ParseArgs(const std::vector<std::string>& args);

// CheckConfig makes conf absolute and proves it names a regular file (links
// followed). Errors: the stat error ("stat PATH: no such file or
// directory"), "configuration PATH is not a regular file".
Result<std::string> CheckConfig(const std::string& conf);

// PrepareRunDir creates the server's working folder, "<conf>.run", with
// mode 0700 unless it exists, and returns its path. An existing entry of
// that name must be a real folder: "run folder PATH is not a directory".
Result<std::string> PrepareRunDir(const std::string& conf);

// KresdArgv is the command line that runs `kresd` on conf in runDir,
// without a console, serving on the sockets handed over.
std::vector<std::string> KresdArgv(const std::string& kresd, const std::string& conf, const std::string& runDir,
                                   const ListenSockets& sockets);

// KresdEnv is `env` with KRESD_NO_LISTEN=1 set: the server opens no control
// socket and no listener of its own beyond the sockets handed over.
std::vector<std::string> KresdEnv(const std::vector<std::string>& env);

// The largest configuration the wrapper reads for its listen line; the
// rendered ones are a few kilobytes.
inline constexpr size_t kMaxConfigSize = 1 << 20;

// BindConfiguredListen reads the listen line of the configuration at conf
// and binds its address (ReadListenLine, ParseListenAddr,
// BindListenSockets). The file is read with the caller's own rights.
// Errors: the read error; "configuration PATH is too large";
// "configuration PATH: names no listen address" and the other listen
// errors.
Result<ListenSockets> BindConfiguredListen(const std::string& conf);

// Main runs the wrapper: on success it never returns (kresd replaces this
// process, holding no capability and killed when the thread that started
// it ends); otherwise it writes the reason to standard error and returns
// the exit status, 2 for a wrong command line and 1 for anything else.
int Main(const std::vector<std::string>& args, const std::string& kresd);

}  // namespace vntl::dnswrapper

#endif  // VNTL_DNSWRAPPER_WRAPPER_H_
