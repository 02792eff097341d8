#ifndef VNTL_TESTING_FAKEMAC_TOOLS_H_
#define VNTL_TESTING_FAKEMAC_TOOLS_H_

#include <string>
#include <vector>

#include "testing/fakemac/state.h"

namespace vntl::testing::fakemac {

// What one run of a fake tool prints and how it exits.
struct ToolResult {
  std::string out;
  std::string err;
  int status = 0;
  bool changed = false;  // the state was modified and must be saved
};

// The names of the tools played over the state (sudo is handled apart:
// it starts another program).
const std::vector<std::string>& ToolNames();

// Runs the fake tool `name` with `args` over `state`, in the text formats of
// the real tools. An exact override for the command line wins. An unknown
// name exits 127.
ToolResult RunTool(const std::string& name, const std::vector<std::string>& args, State& state);

// The ifconfig text of one interface.
std::string IfconfigText(const std::string& device, const Interface& iface);

}  // namespace vntl::testing::fakemac

#endif  // VNTL_TESTING_FAKEMAC_TOOLS_H_
