#include "obf/base58.h"

#include <cstdint>
#include <vector>

#include "common/quote.h"
#include "common/utf8.h"

namespace vntl::obf {

Result<std::string> Decode(std::string_view encoded) {
  // `number` holds the accumulator as big-endian base-256 digits.
  std::vector<uint8_t> number;
  size_t leading_ones = 0;
  bool leading = true;
  for (std::string_view rest = encoded; !rest.empty();) {
    common::Rune r = common::DecodeRune(rest);
    size_t index = r.value < 0x80 ? kAlphabet.find(static_cast<char>(r.value)) : std::string_view::npos;
    if (index == std::string_view::npos) {
      return Failf("invalid base58 character {}", common::QuoteRune(r.value));
    }
    rest.remove_prefix(r.size);
    if (leading && index == 0) {
      ++leading_ones;
      continue;
    }
    leading = false;
    uint32_t carry = static_cast<uint32_t>(index);
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
      carry += static_cast<uint32_t>(*it) * 58;
      *it = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry > 0) {
      number.insert(number.begin(), static_cast<uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  std::string out(leading_ones, '\0');
  out.append(number.begin(), number.end());
  return out;
}

std::string Encode(std::string_view plain) {
  size_t zeros = 0;
  while (zeros < plain.size() && plain[zeros] == '\0') ++zeros;
  // Little-endian base-58 digits of the number that the bytes spell.
  std::vector<uint8_t> digits;
  for (size_t i = zeros; i < plain.size(); ++i) {
    uint32_t carry = static_cast<uint8_t>(plain[i]);
    for (uint8_t& d : digits) {
      carry += static_cast<uint32_t>(d) << 8;
      d = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += kAlphabet[*it];
  return out;
}

}  // namespace vntl::obf
