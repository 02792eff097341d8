/*
 * Converts between IP text and IPAddr, which stores every address as sixteen bytes with IPv4 held
 * behind the ::ffff: prefix. Parse picks the IPv4 or IPv6 reader by whichever of '.' or ':' comes
 * first, and the IPv6 reader hands a dotted tail to the IPv4 field reader. Each class test uses
 * Is4 to choose between IPv4 ranges, checked through In4, and IPv6 prefix bits.
 */
#include "platform/ip_addr.h"

#include <algorithm>

#include <fmt/format.h>

namespace vntl::platform {

namespace {

// Mapped-address prefix: From4 writes it and Is4 checks it.
constexpr IPAddr::Bytes16 kV4InV6Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly four dotted decimal fields into out[0..3]. A field is 1-3
// digits, at most 255, without a leading zero.
bool ParseIPv4Fields(std::string_view s, uint8_t* out) {
  int fields = 0;
  size_t i = 0;
  while (fields < 4) {
    size_t start = i;
    int value = 0;
    while (i < s.size() && IsDigit(s[i])) {
      value = value * 10 + (s[i] - '0');
      if (value > 255) return false;
      ++i;
    }
    size_t len = i - start;
    // An empty field rejects "1..3.4". The leading-zero test rejects "01" but keeps a lone "0".
    if (len == 0 || (len > 1 && s[start] == '0')) return false;
    out[fields++] = static_cast<uint8_t>(value);
    if (fields < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

// Reads one hex field of 1-4 digits at the front of s; returns its value and
// length, or length 0 when s does not start with a hex digit.
std::pair<uint16_t, size_t> HexField(std::string_view s) {
  uint32_t acc = 0;
  size_t n = 0;
  // Up to five digits are read, so the caller sees a length of 5 and can reject an over-long group
  // such as "12345".
  while (n < s.size() && n < 5 && HexValue(s[n]) >= 0) {
    acc = (acc << 4) | static_cast<uint32_t>(HexValue(s[n]));
    ++n;
  }
  return {static_cast<uint16_t>(acc), n};
}

std::optional<IPAddr::Bytes16> ParseIPv6(std::string_view s) {
  IPAddr::Bytes16 ip{};
  int ellipsis = -1;  // byte position of "::"
  if (s.starts_with("::")) {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return ip;
  }
  int i = 0;
  while (i < 16) {
    auto [value, len] = HexField(s);
    if (len == 0 || len > 4) return std::nullopt;
    // A hex field followed by '.' is really the first number of an IPv4 tail, so the whole rest of
    // s goes to the IPv4 reader.
    if (len < s.size() && s[len] == '.') {
      // A dotted IPv4 tail fills the last four bytes.
      if ((ellipsis < 0 && i != 12) || i + 4 > 16) return std::nullopt;
      if (!ParseIPv4Fields(s, &ip[i])) return std::nullopt;
      s = {};
      i += 4;
      break;
    }
    ip[i] = static_cast<uint8_t>(value >> 8);
    ip[i + 1] = static_cast<uint8_t>(value);
    i += 2;
    s.remove_prefix(len);
    if (s.empty()) break;
    // A lone trailing colon, as in "::1:", is refused here. With at least two characters left,
    // s[0] below stays in range after the removal.
    if (s[0] != ':' || s.size() == 1) return std::nullopt;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = i;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return std::nullopt;
  if (i < 16) {
    if (ellipsis < 0) return std::nullopt;
    int n = 16 - i;
    // Shifts the groups after "::" to the end and zeros the gap. For "2001:0db8::0001", i is 6 and
    // ellipsis 4, so bytes 4-5 move to 14-15 and bytes 4-13 become zero.
    std::copy_backward(ip.begin() + ellipsis, ip.begin() + i, ip.begin() + i + n);
    std::fill(ip.begin() + ellipsis, ip.begin() + ellipsis + n, 0);
  } else if (ellipsis >= 0) {
    return std::nullopt;  // "::" must stand for at least one zero group
  }
  return ip;
}

std::string FormatIPv6(const IPAddr::Bytes16& b) {
  // The first longest run of two or more zero groups becomes "::".
  int best_start = -1, best_len = 0;
  for (int g = 0; g < 8;) {
    int run = 0;
    while (g + run < 8 && b[2 * (g + run)] == 0 && b[2 * (g + run) + 1] == 0) ++run;
    // Strict > keeps the first of equal runs, so "2001:db8:0:0:1:0:0:1" compresses groups 2-3, not
    // 5-6.
    if (run > best_len) {
      best_start = g;
      best_len = run;
    }
    g += run > 0 ? run : 1;
  }
  if (best_len < 2) best_start = -1;
  std::string out;
  for (int g = 0; g < 8; ++g) {
    if (g == best_start) {
      out += "::";
      g += best_len - 1;
      continue;
    }
    // No colon is added at the start, or after "::", which already ends in one.
    if (!out.empty() && !out.ends_with(':')) out += ':';
    fmt::format_to(std::back_inserter(out), "{:x}", (b[2 * g] << 8) | b[2 * g + 1]);
  }
  return out;
}

}  // namespace

IPAddr IPAddr::From4(const Bytes4& b) {
  IPAddr a;
  a.valid_ = true;
  a.bytes_ = kV4InV6Prefix;
  std::copy(b.begin(), b.end(), a.bytes_.begin() + 12);
  return a;
}

IPAddr IPAddr::From16(const Bytes16& b) {
  IPAddr a;
  a.valid_ = true;
  a.bytes_ = b;
  return a;
}

std::optional<IPAddr> IPAddr::Parse(std::string_view text) {
  for (char c : text) {
    if (c == '.') {
      Bytes4 b;
      if (!ParseIPv4Fields(text, b.data())) return std::nullopt;
      return From4(b);
    }
    if (c == ':') {
      auto b = ParseIPv6(text);
      if (!b) return std::nullopt;
      return From16(*b);
    }
  }
  return std::nullopt;
}

bool IPAddr::Is4() const {
  return valid_ && std::equal(kV4InV6Prefix.begin(), kV4InV6Prefix.begin() + 12, bytes_.begin());
}

IPAddr::Bytes4 IPAddr::As4() const { return {bytes_[12], bytes_[13], bytes_[14], bytes_[15]}; }

std::string IPAddr::String() const {
  if (!valid_) return "<nil>";
  if (Is4()) return fmt::format("{}.{}.{}.{}", bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
  return FormatIPv6(bytes_);
}

bool IPAddr::In4(const Bytes4& base, int bits) const {
  if (!Is4()) return false;
  uint32_t a = (uint32_t{bytes_[12]} << 24) | (uint32_t{bytes_[13]} << 16) | (uint32_t{bytes_[14]} << 8) | bytes_[15];
  uint32_t b = (uint32_t{base[0]} << 24) | (uint32_t{base[1]} << 16) | (uint32_t{base[2]} << 8) | base[3];
  // A bits value of 0 matches every IPv4 address and needs its own case, because shifting a 32-bit
  // value by 32 is undefined. For bits 10 the mask is 0xffc00000.
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (a & mask) == (b & mask);
}

bool IPAddr::IsUnspecified() const {
  // The valid_ check keeps the absent address out, even though its bytes are also all zero.
  return valid_ && (*this == From4({0, 0, 0, 0}) || bytes_ == Bytes16{});
}

bool IPAddr::IsLoopback() const {
  if (Is4()) return bytes_[12] == 127;
  return valid_ && bytes_ == Bytes16{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

bool IPAddr::IsPrivate() const {
  if (Is4()) return In4({10, 0, 0, 0}, 8) || In4({172, 16, 0, 0}, 12) || In4({192, 168, 0, 0}, 16);
  // Masking the low bit of the first byte accepts both fc and fd.
  return valid_ && (bytes_[0] & 0xfe) == 0xfc;
}

bool IPAddr::IsLinkLocalUnicast() const {
  if (Is4()) return In4({169, 254, 0, 0}, 16);
  // The top two bits of the second byte must be 10, so fe80 through febf match and fec0 does not.
  return valid_ && bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
}

bool IPAddr::IsLinkLocalMulticast() const {
  if (Is4()) return In4({224, 0, 0, 0}, 24);
  // Only the low four bits of the second byte are checked, so ff02 and ff12 both match.
  return valid_ && bytes_[0] == 0xff && (bytes_[1] & 0x0f) == 0x02;
}

bool IPAddr::IsMulticast() const {
  if (Is4()) return In4({224, 0, 0, 0}, 4);
  return valid_ && bytes_[0] == 0xff;
}

}  // namespace vntl::platform
