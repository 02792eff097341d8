#ifndef VNTL_VERSION_VERSION_H_
#define VNTL_VERSION_VERSION_H_

#include <string>
#include <string_view>

namespace vntl::version {

// The version this build carries.
inline constexpr std::string_view kBuiltIn = "1.14.4";

// Agent is the agent's version: $VNTL_AGENT_VERSION, trimmed, when that is
// not blank, otherwise kBuiltIn. The variable is read at the first call
// only; the value then stays fixed for the life of the process. Any thread.
const std::string& Agent();

// The rule Agent applies to one value of the variable (nullptr: unset).
std::string agentVersion(const char* env);

}  // namespace vntl::version

#endif  // VNTL_VERSION_VERSION_H_
