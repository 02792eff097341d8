#ifndef VNTL_SAFE_NAMES_H_
#define VNTL_SAFE_NAMES_H_

#include <string_view>

namespace vntl::safe {

// IsDomainName applies the DNS name syntax rule, liberal about characters:
// the name is made fully qualified (a "." appended unless it already ends in
// an unescaped dot); it is then valid when not empty, not starting with a
// dot unless it is ".", without two dots in a row, with no label over 63
// octets and at most 256 octets in all (each label counts its length plus
// one). A backslash escapes the next character or a three-digit decimal
// code, either counting as one octet. Any other byte may appear in a label.
bool IsDomainName(std::string_view name);

// ValidDNSName judges a name learned from a query or a stored entry: the
// trimmed name must be 1-253 bytes long, hold no slash, backslash, "@",
// space, tab, carriage return or line feed, and pass IsDomainName. "." is
// valid; upper case, "_", "*" and non-ASCII bytes are allowed.
bool ValidDNSName(std::string_view name);

// ValidServiceName reports whether a network service name may be passed to
// a system tool: the trimmed name is not empty and holds no line feed,
// carriage return or NUL. Anything else (spaces, punctuation, non-ASCII
// letters) is allowed.
bool ValidServiceName(std::string_view name);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_NAMES_H_
