#ifndef VNTL_PLATFORM_IP_ADDR_H_
#define VNTL_PLATFORM_IP_ADDR_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vntl::platform {

// IPAddr is an IP address value: absent (the default), IPv4 or IPv6. IPv4
// addresses are held in their IPv4-mapped IPv6 form (::ffff:a.b.c.d), so an
// IPv4-mapped IPv6 address is the same value as the IPv4 address and counts
// as IPv4 everywhere. Immutable; safe to share between threads.
class IPAddr {
 public:
  using Bytes4 = std::array<uint8_t, 4>;
  using Bytes16 = std::array<uint8_t, 16>;

  IPAddr() = default;
  static IPAddr From4(const Bytes4& b);
  static IPAddr From16(const Bytes16& b);

  // Parse reads IP text: four decimal numbers 0-255 joined by dots with no
  // leading zeros, or an IPv6 address in the standard forms (a "::" run, an
  // embedded dotted IPv4 tail). No brackets, zone, prefix length or
  // surrounding white space. Returns nullopt for anything else.
  static std::optional<IPAddr> Parse(std::string_view text);

  // False only for the absent address.
  bool IsValid() const { return valid_; }
  // True for IPv4 and IPv4-mapped IPv6 addresses.
  bool Is4() const;
  // The four IPv4 bytes; only meaningful when Is4().
  Bytes4 As4() const;
  // The sixteen bytes of the IPv6 (or IPv4-mapped) form; zeros when absent.
  const Bytes16& As16() const { return bytes_; }

  // Canonical text: dotted decimal for IPv4 and IPv4-mapped addresses, the
  // shortest standard IPv6 form otherwise (lower-case hex, the first longest
  // run of two or more zero groups as "::"); "<nil>" when absent.
  std::string String() const;

  // Address classes (false for the absent address).
  bool IsUnspecified() const;         // 0.0.0.0, ::
  bool IsLoopback() const;            // 127.0.0.0/8, ::1
  bool IsPrivate() const;             // 10/8, 172.16/12, 192.168/16, fc00::/7
  bool IsLinkLocalUnicast() const;    // 169.254.0.0/16, fe80::/10
  bool IsLinkLocalMulticast() const;  // 224.0.0.0/24, ff02::/16 with any flag bits
  bool IsMulticast() const;           // 224.0.0.0/4, ff00::/8

  // True when the address is IPv4 and lies in base/bits.
  bool In4(const Bytes4& base, int bits) const;

  friend bool operator==(const IPAddr& a, const IPAddr& b) {
    return a.valid_ == b.valid_ && a.bytes_ == b.bytes_;
  }

 private:
  bool valid_ = false;
  Bytes16 bytes_{};
};

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_IP_ADDR_H_
