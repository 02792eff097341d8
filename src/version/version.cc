#include "version/version.h"

#include <cstdlib>

#include "common/strings.h"

namespace vntl::version {

std::string agentVersion(const char* env) {
  std::string_view value = common::TrimSpace(env != nullptr ? env : "");
  return std::string(value.empty() ? kBuiltIn : value);
}

const std::string& Agent() {
  static const std::string* version = new std::string(agentVersion(std::getenv("VNTL_AGENT_VERSION")));
  return *version;
}

}  // namespace vntl::version
