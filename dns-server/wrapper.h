#ifndef VNTL_DNS_SERVER_WRAPPER_H_
#define VNTL_DNS_SERVER_WRAPPER_H_

#include <string>
#include <vector>

#include "common/error.h"

// The DNS server executable the agent starts: it takes exactly "-conf PATH",
// prepares a run folder beside that configuration and replaces itself with
// Knot Resolver on it, so the agent's signals reach the server itself.
namespace vntl::dnsserver {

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
// without a console.
std::vector<std::string> KresdArgv(const std::string& kresd, const std::string& conf,
                                   const std::string& runDir);

// KresdEnv is `env` with KRESD_NO_LISTEN=1 set: the server opens no control
// socket and listens only where its configuration says.
std::vector<std::string> KresdEnv(const std::vector<std::string>& env);

// PassBindCapability hands cap_net_bind_service, when this process holds it
// (the wrapper's file capability, so a normal user's server may listen on
// port 53), on to the program it execs: kresd has no file capability, so the
// capability is made inheritable and then ambient. It passes nothing else.
// Without the capability it changes nothing. Errors: "pass the
// net_bind_service capability: <cause>".
Result<void> PassBindCapability();

// Main runs the wrapper: on success it never returns (kresd replaces this
// process); otherwise it writes the reason to standard error and returns
// the exit status, 2 for a wrong command line and 1 for anything else.
int Main(const std::vector<std::string>& args, const std::string& kresd);

}  // namespace vntl::dnsserver

#endif  // VNTL_DNS_SERVER_WRAPPER_H_
