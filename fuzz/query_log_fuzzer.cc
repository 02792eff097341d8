// The DNS server's query log: the input is the log, read the way the cache
// follows it, and every name handed on must be the one the expression
// finds in that line on its own. The hand-written scanner must capture
// exactly what the expression captures, on every line and on the whole
// input taken as one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dnscache/query_log.h"
#include "dnscache/test_query_name_pattern.h"
#include "fuzz_input.h"

namespace {

// Aborts unless the scanner and the expression capture the same bytes at
// the same place of `line`.
void checkScannerAgainstPattern(std::string_view line) {
  std::optional<std::string_view> fast = vntl::dnscache::queryNameField(line);
  std::optional<std::string_view> slow = vntl::dnscache::queryNameFieldByPattern(line);
  if (fast.has_value() != slow.has_value()) std::abort();
  if (fast && (fast->data() != slow->data() || fast->size() != slow->size())) std::abort();
}

// The names of the log's lines, split here by the plain rule: a line feed
// ends a line, a carriage return before it is dropped.
std::vector<std::string> namesOfLines(std::string_view log) {
  std::vector<std::string> names;
  while (!log.empty()) {
    size_t nl = log.find('\n');
    std::string_view line = log.substr(0, nl);
    log.remove_prefix(nl == std::string_view::npos ? log.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    checkScannerAgainstPattern(line);
    std::string name = vntl::dnscache::extractQueryName(line);
    if (name.ends_with('.')) name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  static fuzz::MemoryFile file;
  std::string_view log(reinterpret_cast<const char*>(data), size);
  checkScannerAgainstPattern(log);

  std::vector<std::string> names;
  dnscache::QueryLogPosition pos;
  dnscache::QueryLogPass pass =
      dnscache::readNewLines(file.Set(log), pos, [&](const std::string& name) { names.push_back(name); });
  if (pass.err) return 0;  // only a line of a megabyte fails, far beyond fuzzer inputs
  if (pos.offset != static_cast<int64_t>(size)) std::abort();
  if (names != namesOfLines(log)) std::abort();
  return 0;
}
