/*
 * Reads the line Record::Text writes for a plain IN A, AAAA or CNAME record, without the DNS
 * library. ReadRecordLine uses Field to split the line at tabs into owner, TTL, class, type and
 * data. It takes the line only if each part is spelled exactly as the library would write it:
 * PlainName checks names, CanonicalTTL the TTL and CanonicalAddress the address. Anything else
 * gives nullopt and is left to Record::Parse.
 */
#include "dnsmsg/record_line.h"

#include <arpa/inet.h>

#include <charconv>

#include "dnsmsg/names.h"

namespace vntl::dnsmsg {

namespace {

// A fully qualified name of plain labels, which the library writes back
// byte for byte.
bool PlainName(std::string_view name) {
  if (name.size() < 2 || name.back() != '.') return false;
  // Each label counts its bytes plus one length byte, and wire starts at 1 for the root byte, so
  // "ab.c." needs 1 + 3 + 2 = 6 bytes.
  size_t wire = 1;  // the root label
  size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0 || label > 63) return false;
      wire += label + 1;
      label = 0;
    } else if (IsPlainLabelByte(static_cast<unsigned char>(c))) {
      ++label;
    } else {
      return false;
    }
  }
  return wire <= 255;
}

// Splits the next tab-separated field off rest.
std::string_view Field(std::string_view& rest) {
  size_t tab = rest.find('\t');
  std::string_view f = rest.substr(0, tab);
  rest.remove_prefix(tab == std::string_view::npos ? rest.size() : tab + 1);
  return f;
}

std::optional<uint32_t> CanonicalTTL(std::string_view s) {
  // Only the spelling std::to_string gives is taken: no leading zeros ("0" alone passes), at most
  // 10 digits, and no value above 2^31 - 1.
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > 0x7fffffff) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The address bytes of text in family af, when the library's own writing
// of those bytes (inet_ntop) is exactly text.
std::optional<std::string> CanonicalAddress(int af, std::string_view text) {
  char in[INET6_ADDRSTRLEN] = {};
  if (text.size() >= sizeof in) return std::nullopt;
  text.copy(in, text.size());
  unsigned char bytes[16];
  if (inet_pton(af, in, bytes) != 1) return std::nullopt;
  char out[INET6_ADDRSTRLEN];
  // Writing the bytes back must reproduce the text, so "2001:DB8::1" is refused because inet_ntop
  // writes hex digits in lower case.
  if (inet_ntop(af, bytes, out, sizeof out) == nullptr || text != out) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), af == AF_INET ? 4 : 16);
}

}  // namespace

std::optional<RecordLine> ReadRecordLine(std::string_view line) {
  std::string_view rest = line;
  RecordLine r;
  r.owner = Field(rest);
  std::string_view ttl = Field(rest);
  std::string_view klass = Field(rest);
  std::string_view type = Field(rest);
  std::string_view data = rest;
  if (data.empty() || data.find('\t') != std::string_view::npos || klass != "IN" || !PlainName(r.owner)) {
    return std::nullopt;
  }
  std::optional<uint32_t> t = CanonicalTTL(ttl);
  if (!t) return std::nullopt;
  r.ttl = *t;
  if (type == "A" || type == "AAAA") {
    const bool v4 = type == "A";
    std::optional<std::string> addr = CanonicalAddress(v4 ? AF_INET : AF_INET6, data);
    if (!addr) return std::nullopt;
    r.type = v4 ? kTypeA : kTypeAAAA;
    r.address = std::move(*addr);
    return r;
  }
  if (type == "CNAME" && PlainName(data)) {
    r.type = kTypeCNAME;
    r.target = data;
    return r;
  }
  return std::nullopt;
}

}  // namespace vntl::dnsmsg
