// Build-time tool: reads the plain constant table and writes the header that
// carries each value only in encoded form.
//
//   generate_constants TABLE OUTPUT_HEADER

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "obf/base58.h"

namespace {

bool ValidName(const std::string& name) {
  if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_constants TABLE OUTPUT_HEADER\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream out;
  out << "// Generated from src/obf/constants.txt; do not edit.\n"
      << "#ifndef VNTL_OBF_CONSTANTS_H_\n#define VNTL_OBF_CONSTANTS_H_\n\n"
      << "namespace vntl::obf {\n\n";
  std::set<std::string> seen;
  std::string line;
  for (int lineno = 1; std::getline(in, line); ++lineno) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string name = line.substr(0, tab);
    if (tab == std::string::npos || !ValidName(name) || !seen.insert(name).second) {
      std::cerr << argv[1] << ":" << lineno << ": want a new UpperCamel name, a tab and a value\n";
      return 1;
    }
    out << "inline constexpr char k" << name << "[] = \"" << vntl::obf::Encode(line.substr(tab + 1))
        << "\";\n";
  }
  out << "\n}  // namespace vntl::obf\n\n#endif  // VNTL_OBF_CONSTANTS_H_\n";
  std::ofstream header(argv[2]);
  header << out.str();
  return header ? 0 : 1;
}
