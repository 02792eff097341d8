#ifndef VNTL_DNSMSG_NAMES_H_
#define VNTL_DNSMSG_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vntl::dnsmsg {

inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypeNS = 2;
inline constexpr uint16_t kTypeCNAME = 5;
inline constexpr uint16_t kTypeSOA = 6;
inline constexpr uint16_t kTypeMX = 15;
inline constexpr uint16_t kTypeTXT = 16;
inline constexpr uint16_t kTypeAAAA = 28;
inline constexpr uint16_t kTypeOPT = 41;

inline constexpr uint16_t kClassIN = 1;

inline constexpr int kRcodeNoError = 0;
inline constexpr int kRcodeServerFailure = 2;
inline constexpr int kRcodeNameError = 3;

// IsFqdn reports whether name ends in a dot that no backslash escapes
// ("a\." does not, "a\\." does).
bool IsFqdn(std::string_view name);

// Fqdn returns name with a dot appended unless IsFqdn already holds; the
// letter case is kept. The empty name becomes ".".
std::string Fqdn(std::string_view name);

// TypeMnemonic returns the type's mnemonic from the library's table ("A",
// "AAAA", "CNAME", "ANY"); a type without one gives "".
std::string TypeMnemonic(uint16_t type);

// Whether a name's byte is written as itself in presentation form, the
// DNS library escaping nothing: letters, digits, '-' and '_'. Names of
// such bytes alone are written and read back without a full parse.
inline bool IsPlainLabelByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace vntl::dnsmsg

#endif  // VNTL_DNSMSG_NAMES_H_
