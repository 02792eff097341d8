#include "dnsmsg/names.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>

namespace vntl::dnsmsg {

bool IsFqdn(std::string_view name) {
  if (name.empty() || name.back() != '.') return false;
  // The final dot is escaped when an odd number of backslashes precede it.
  size_t slashes = 0;
  for (size_t i = name.size() - 1; i > 0 && name[i - 1] == '\\'; --i) ++slashes;
  return slashes % 2 == 0;
}

std::string Fqdn(std::string_view name) {
  std::string out(name);
  if (!IsFqdn(name)) out += '.';
  return out;
}

std::string TypeMnemonic(uint16_t type) {
  // The types the cache holds nearly always, without the library's
  // allocation; the same names the library gives.
  switch (type) {
    case kTypeA:
      return "A";
    case kTypeAAAA:
      return "AAAA";
    case kTypeCNAME:
      return "CNAME";
    default:
      break;
  }
  std::unique_ptr<char, decltype(&free)> text(ldns_rr_type2str(static_cast<ldns_rr_type>(type)), &free);
  if (text == nullptr) return "";
  std::string_view s(text.get());
  // The library spells types it has no name for in the generic "TYPEnnn" form.
  if (s.starts_with("TYPE") && s.size() > 4 && s.find_first_not_of("0123456789", 4) == std::string_view::npos) {
    return "";
  }
  return std::string(s);
}

}  // namespace vntl::dnsmsg
