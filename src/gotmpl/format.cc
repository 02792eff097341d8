/*
 * Implements Go's fmt printing (Sprint, Sprintln, Sprintf) and strconv.FormatFloat over template
 * Values. Each public entry point builds a fresh Printer that appends to its own buf. DoPrintf
 * copies literal text, parses flags, width and precision into the Printer's state, and hands each
 * operand to PrintArg. PrintArg dispatches by kind to the Fmt* helpers, which lay out their text
 * through Pad. Floats go through FormatFloat; for %g it gets a Decimal digit string from
 * DecimalDigits and lays it out with FormatE or FormatF.
 */
#include "gotmpl/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/utf8.h"
#include "gotmpl/strconv.h"

namespace vntl::gotmpl {
namespace {

// Digit alphabets indexed by digit value. Index 16 holds the 'x' or 'X' that FmtInteger and FmtSx
// write for the 0x prefix.
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// Decimal digits of a float: value = 0.d × 10^dp, no leading zeros; zero
// has no digits.
struct Decimal {
  // Significant digits, most significant first, with trailing zeros removed.
  std::string d;
  // Place of the decimal point within d: 1234.5 is d "12345" with dp 4, and 0.012 is d "12" with
  // dp -1.
  int dp = 0;
  bool neg = false;
};

// Digits of v rounded to `sig` significant digits, or the shortest digits
// that read back to v when sig < 0. Trailing zeros are dropped.
Decimal DecimalDigits(double v, int sig) {
  // Sized for sig significant digits plus room for the sign, point and exponent.
  std::vector<char> buf(64 + (sig > 0 ? sig : 0));
  // Scientific form puts one digit before the point, so the exponent plus one is dp. With sig < 0,
  // to_chars gives the shortest round-trip digits. Otherwise sig-1 digits after the point make sig
  // digits in all; 1234.5678 with sig 3 gives "1.23e+03".
  auto r = sig < 0 ? std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific)
                   : std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                   std::chars_format::scientific, sig - 1);
  std::string_view s(buf.data(), r.ptr - buf.data());
  Decimal out;
  if (!s.empty() && s[0] == '-') {
    out.neg = true;
    s.remove_prefix(1);
  }
  // Scientific output contains an 'e'. The mantissa before it is copied without its point.
  size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') out.d.push_back(c);
  }
  std::string_view expText = s.substr(e + 1);
  // from_chars does not accept a leading '+', so it is dropped; a '-' stays and parses.
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  int exp = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  // Zero yields only '0' digits, which the loop strips, leaving an empty d and dp 0. "1.23e+03"
  // leaves d "123" with exp 3, giving dp 4.
  out.dp = out.d.empty() ? 0 : exp + 1;
  return out;
}

// %e from digits, with `prec` digits after the point.
std::string FormatE(const Decimal& dec, int prec, char fmtChar) {
  std::string out;
  if (dec.neg) out += '-';
  const int nd = static_cast<int>(dec.d.size());
  // An empty d (zero) prints as a single 0, with exponent +00 below.
  out += nd == 0 ? '0' : dec.d[0];
  if (prec > 0) {
    out += '.';
    int i = 1;
    // Copies the digits after the first, then pads with zeros up to prec: d "12" with prec 3 gives
    // 1.200.
    for (; i < nd && i <= prec; ++i) out += dec.d[i];
    for (; i <= prec; ++i) out += '0';
  }
  out += fmtChar;
  int exp = nd == 0 ? 0 : dec.dp - 1;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  // The exponent has at least two digits: e+03, e-10, e+100.
  if (exp < 10) out += '0';
  out += std::to_string(exp);
  return out;
}

// %f from digits, with `prec` digits after the point.
std::string FormatF(const Decimal& dec, int prec) {
  std::string out;
  if (dec.neg) out += '-';
  const int nd = static_cast<int>(dec.d.size());
  // The integer part is the first dp digits, zero-filled when d runs out (d "1" with dp 3 gives
  // 100). With dp <= 0 the integer part is 0.
  if (dec.dp > 0) {
    int m = std::min(nd, dec.dp);
    out.append(dec.d, 0, m);
    for (; m < dec.dp; ++m) out += '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      // Fraction digit i is d[dp+i-1], and places before the first digit or past the last are 0.
      // For d "12", dp -1 and prec 4, j runs -1, 0, 1, 2, giving 0.0120.
      int j = dec.dp + i - 1;
      out += (j >= 0 && j < nd) ? dec.d[j] : '0';
    }
  }
  return out;
}

// Fixed or scientific output with prec digits after the point, rounded by to_chars. The buffer
// grows with prec.
std::string ToCharsFixedOrSci(double v, std::chars_format form, int prec) {
  std::vector<char> buf(400 + prec);
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, form, prec);
  return std::string(buf.data(), r.ptr - buf.data());
}

// CanBackquote: Go's strconv.CanBackquote.
bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    common::Rune r = common::DecodeRune(s);
    s.remove_prefix(r.size);
    if (r.size > 1) {
      if (r.value == 0xFEFF) return false;
      continue;
    }
    if (r.value == common::kRuneError) return false;
    if ((r.value < ' ' && r.value != '\t') || r.value == '`' || r.value == 0x7F) return false;
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    // Taking at least one byte per step keeps the loop moving whatever size the decoder reports.
    s.remove_prefix(std::max<size_t>(1, common::DecodeRune(s).size));
    ++n;
  }
  return n;
}

// Widths and precisions outside this bound are refused by ParseNum and IntFromArg.
bool TooLarge(int x) { return x > 1000000 || x < -1000000; }

// Printer holds one formatting run, mirroring the state of Go's printer.
class Printer {
 public:
  // Output of the whole run. Sprint, Sprintln and Sprintf each make one Do* call and then move
  // this out.
  std::string buf;

  void DoPrint(std::span<const Value> args) {
    bool prevString = false;
    for (size_t i = 0; i < args.size(); ++i) {
      bool isString = args[i].kind() == Value::Kind::kString;
      // The space goes only between two operands that are both non-strings, so "a", 1, "b" prints
      // a1b while 1, 2 prints 1 2.
      if (i > 0 && !isString && !prevString) buf += ' ';
      PrintArg(args[i], 'v');
      prevString = isString;
    }
  }

  void DoPrintln(std::span<const Value> args) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) buf += ' ';
      PrintArg(args[i], 'v');
    }
    buf += '\n';
  }

  void DoPrintf(std::string_view format, std::span<const Value> args);

 private:
  // For a %v verb, DoPrintf moves '+' and '#' into plusV and sharpV. They then select field names
  // and Go syntax instead of acting as the sign and alternate-form flags.
  struct Flags {
    bool widPresent = false, precPresent = false;
    bool minus = false, plus = false, sharp = false, space = false, zero = false;
    bool plusV = false, sharpV = false;
  };

  Flags f_;
  // Width and precision are meaningful only while widPresent or precPresent is set.
  int wid_ = 0;
  int prec_ = 0;
  const Value* arg_ = nullptr;  // the operand being printed, for wrong-verb reports

  void ClearFlags() { f_ = Flags{}; }

  // Pads with '0' or with spaces, following the zero flag. Callers that must not zero-pad clear
  // the flag around the call.
  void WritePadding(int n) {
    if (n <= 0) return;
    buf.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
  }

  void Pad(std::string_view s) {
    if (!f_.widPresent || wid_ == 0) {
      buf += s;
      return;
    }
    // Width counts runes, not bytes: "hé" counts 2 toward a width of 5, leaving three pad
    // characters.
    int width = wid_ - static_cast<int>(RuneCount(s));
    if (!f_.minus) {
      WritePadding(width);
      buf += s;
    } else {
      buf += s;
      WritePadding(width);
    }
  }

  // Pad without zero padding (numbers handle their own zeros).
  void PadNoZero(std::string_view s) {
    // The flag is restored so that later operands of the same verb, such as list elements, still
    // see it.
    bool oldZero = f_.zero;
    f_.zero = false;
    Pad(s);
    f_.zero = oldZero;
  }

  // A precision caps the string at prec_ runes, counted by decoding: %.2s of "héllo" keeps "hé",
  // three bytes. Without a precision the string is returned whole.
  std::string Truncate(std::string_view s) const {
    if (f_.precPresent) {
      int n = prec_;
      size_t i = 0;
      while (i < s.size()) {
        if (--n < 0) return std::string(s.substr(0, i));
        i += std::max<size_t>(1, common::DecodeRune(s.substr(i)).size);
      }
    }
    return std::string(s);
  }

  // Writes %!verb(type=value), or %!verb(<nil>) for an invalid operand. The value is reprinted
  // with %v under the current flags. Inside a list this yields [%!d(string=a) %!d(string=b)].
  void BadVerb(char32_t verb) {
    buf += "%!";
    common::AppendRune(&buf, verb);
    buf += '(';
    if (arg_ != nullptr && arg_->IsValid()) {
      const Value* v = arg_;
      buf += v->TypeName();
      buf += '=';
      PrintArg(*v, 'v');
    } else {
      buf += "<nil>";
    }
    buf += ')';
  }

  void PrintArg(const Value& v, char32_t verb) {
    // Records the operand so that a BadVerb anywhere below can name it.
    arg_ = &v;
    if (!v.IsValid()) {
      // A top-level invalid operand prints a padded <nil> for %v and %T; any other verb is
      // reported as wrong.
      if (verb == 'T' || verb == 'v') {
        Pad("<nil>");
      } else {
        BadVerb(verb);
      }
      return;
    }
    if (verb == 'T') {
      // %T prints the type name as a string, so width and precision apply to it.
      FmtS(v.TypeName());
      return;
    }
    // Go's fmt offers a list, map or struct to its methods before walking
    // it, and %w there (error wrapping, which Sprintf never does) is a wrong
    // verb for the whole value; strings, numbers and bools skip that step.
    if (verb == 'w' && (v.kind() == Value::Kind::kList || v.kind() == Value::Kind::kMap ||
                        v.kind() == Value::Kind::kStruct)) {
      BadVerb(verb);
      return;
    }
    PrintValue(v, verb, 0);
  }

  // Dispatches by kind. Lists, maps and structs recurse with depth+1. An int is passed as its
  // uint64 bit pattern with isSigned set, so that FmtInteger can recover the sign.
  void PrintValue(const Value& v, char32_t verb, int depth) {
    arg_ = &v;
    switch (v.kind()) {
      case Value::Kind::kInvalid:
        if (verb == 'v') {
          buf += "<nil>";
        } else {
          BadVerb(verb);
        }
        return;
      case Value::Kind::kBool:
        return FmtBool(v.AsBool(), verb);
      case Value::Kind::kInt:
        return FmtIntegerVerb(static_cast<uint64_t>(v.AsInt()), true, verb);
      case Value::Kind::kUint8:
        return FmtIntegerVerb(v.AsUint8(), false, verb);
      case Value::Kind::kFloat:
        return FmtFloatVerb(v.AsFloat(), verb);
      case Value::Kind::kString:
        return FmtStringVerb(v.AsString(), verb);
      case Value::Kind::kList:
        return PrintList(v, verb, depth);
      case Value::Kind::kMap:
        return PrintMap(v, verb, depth);
      case Value::Kind::kStruct:
        return PrintStruct(v, verb, depth);
    }
  }

  // An element of a list, map or struct; a missing one is a nil interface.
  void PrintElem(const Value& v, char32_t verb, int depth) {
    if (!v.IsValid()) {
      // %#v shows a missing element in Go's nil-interface syntax.
      buf += f_.sharpV ? "interface {}(nil)" : "<nil>";
      return;
    }
    PrintValue(v, verb, depth);
  }

  // %#v gives TypeName{a, b} with comma separators; otherwise the form is [a b]. The verb applies
  // to each element, so %q on a list quotes each string.
  void PrintList(const Value& v, char32_t verb, int depth) {
    if (f_.sharpV) {
      buf += v.TypeName();
      buf += '{';
    } else {
      buf += '[';
    }
    const auto& items = v.Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) buf += f_.sharpV ? ", " : " ";
      PrintElem(items[i], verb, depth + 1);
    }
    buf += f_.sharpV ? '}' : ']';
  }

  void PrintMap(const Value& v, char32_t verb, int depth) {
    if (f_.sharpV) {
      buf += v.TypeName();
      buf += '{';
    } else {
      buf += "map[";
    }
    bool first = true;
    // Keys print in the order Entries yields them; the tests expect keys given as b, a to print a
    // before b.
    for (const auto& [key, elem] : v.Entries()) {
      if (!first) buf += f_.sharpV ? ", " : " ";
      first = false;
      // Wrapping the key in a string Value lets the verb and flags format it like any operand, so
      // %q quotes keys as well.
      Value k = Value::String(key);
      PrintValue(k, verb, depth + 1);
      buf += ':';
      PrintElem(elem, verb, depth + 1);
    }
    buf += f_.sharpV ? '}' : ']';
  }

  void PrintStruct(const Value& v, char32_t verb, int depth) {
    if (f_.sharpV) buf += v.TypeName();
    buf += '{';
    const auto& fields = v.Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) buf += f_.sharpV ? ", " : " ";
      // %+v and %#v name each field, giving {A:1 B:x} and main.S{A:1, B:"x"}.
      if (f_.plusV || f_.sharpV) {
        buf += fields[i].first;
        buf += ':';
      }
      PrintElem(fields[i].second, verb, depth + 1);
    }
    buf += '}';
  }

  void FmtBool(bool b, char32_t verb) {
    if (verb == 't' || verb == 'v') {
      Pad(b ? "true" : "false");
    } else {
      BadVerb(verb);
    }
  }

  void FmtIntegerVerb(uint64_t v, bool isSigned, char32_t verb) {
    switch (verb) {
      case 'v':
        // %#v shows a uint8 in hex with a 0x prefix, while a signed int stays decimal. The sharp
        // flag is set only for the call and then restored.
        if (f_.sharpV && !isSigned) {
          bool oldSharp = f_.sharp;
          f_.sharp = true;
          FmtInteger(v, 16, isSigned, verb, kLowerDigits);
          f_.sharp = oldSharp;
        } else {
          FmtInteger(v, 10, isSigned, verb, kLowerDigits);
        }
        return;
      case 'd': return FmtInteger(v, 10, isSigned, verb, kLowerDigits);
      case 'b': return FmtInteger(v, 2, isSigned, verb, kLowerDigits);
      case 'o':
      case 'O': return FmtInteger(v, 8, isSigned, verb, kLowerDigits);
      case 'x': return FmtInteger(v, 16, isSigned, verb, kLowerDigits);
      case 'X': return FmtInteger(v, 16, isSigned, verb, kUpperDigits);
      // %c, %q and %U treat the integer as a code point.
      case 'c': return FmtC(v);
      case 'q': return FmtQc(v);
      case 'U': return FmtUnicode(v);
      default: return BadVerb(verb);
    }
  }

  void FmtInteger(uint64_t u, int base, bool isSigned, char32_t verb, std::string_view digits) {
    // A signed int arrives as its uint64 bit pattern. Negating it in unsigned arithmetic gives the
    // magnitude, even for the most negative int64.
    const bool negative = isSigned && static_cast<int64_t>(u) < 0;
    if (negative) u = -u;
    int prec = 0;
    if (f_.precPresent) {
      prec = prec_;
      // %.0d of zero prints no digits, only width spaces, so %.d of 0 is empty.
      if (prec == 0 && u == 0) {
        bool oldZero = f_.zero;
        f_.zero = false;
        WritePadding(wid_);
        f_.zero = oldZero;
        return;
      }
    } else if (f_.zero && f_.widPresent) {
      prec = wid_;
      if (negative || f_.plus || f_.space) --prec;  // room for the sign
    }
    std::string rev;  // digits, least significant first
    do {
      rev += digits[u % base];
      u /= base;
    } while (u != 0);
    while (static_cast<int>(rev.size()) < prec) rev += '0';
    // Prefixes are appended in reverse. "b0" reads 0b, and digits[16] followed by '0' reads 0x or
    // 0X. Octal gains a leading 0 only when the digits do not already start with one: %#o of 8 is
    // 010.
    if (f_.sharp) {
      if (base == 2) {
        rev += "b0";
      } else if (base == 8 && rev.back() != '0') {
        rev += '0';
      } else if (base == 16) {
        rev += digits[16];
        rev += '0';
      }
    }
    // %O gets the 0o prefix with or without '#'.
    if (verb == 'O') rev += "o0";
    if (negative) {
      rev += '-';
    } else if (f_.plus) {
      rev += '+';
    } else if (f_.space) {
      rev += ' ';
    }
    // Zeros requested by the flag are already in the digits, so the remaining padding is spaces.
    PadNoZero(std::string(rev.rbegin(), rev.rend()));
  }

  void FmtC(uint64_t c) {
    std::string s;
    // Values above U+10FFFF print as U+FFFD. An int of -1 arrives as a huge uint64 and takes this
    // path too.
    common::AppendRune(&s, c > 0x10FFFF ? common::kRuneError : static_cast<char32_t>(c));
    Pad(s);
  }

  // A surrogate or a value beyond U+10FFFF is no character: it quotes as
  // U+FFFD. '+' asks for ASCII only.
  void FmtQc(uint64_t c) {
    const char32_t r = c > 0x10FFFF ? common::kRuneError : static_cast<char32_t>(c);
    Pad(f_.plus ? QuoteRuneToASCII(r) : QuoteRune(r));
  }

  void FmtUnicode(uint64_t u) {
    // Builds the hex digits most significant first, at least four of them: 0x78 gives U+0078. A
    // precision above four widens the field.
    int prec = 4;
    if (f_.precPresent && prec_ > 4) prec = prec_;
    std::string hex;
    uint64_t x = u;
    do {
      hex.insert(hex.begin(), kUpperDigits[x & 0xF]);
      x >>= 4;
    } while (x != 0);
    while (static_cast<int>(hex.size()) < prec) hex.insert(hex.begin(), '0');
    std::string s = "U+" + hex;
    // '#' appends the quoted character only when it prints: U+0078 'x', while U+200B and
    // surrogates stay bare.
    if (f_.sharp && u <= 0x10FFFF && IsPrint(static_cast<char32_t>(u))) {
      s += " '";
      common::AppendRune(&s, static_cast<char32_t>(u));
      s += '\'';
    }
    PadNoZero(s);
  }

  // %v and %g use the shortest digits (prec -1); %e and %f default to six digits after the point.
  // %F maps to 'f', while %E and %G keep their case for FormatFloat.
  void FmtFloatVerb(double v, char32_t verb) {
    switch (verb) {
      case 'v': return FmtFloat(v, 'g', -1);
      case 'g':
      case 'G': return FmtFloat(v, static_cast<char>(verb), -1);
      case 'f':
      case 'F': return FmtFloat(v, 'f', 6);
      case 'e':
      case 'E': return FmtFloat(v, static_cast<char>(verb), 6);
      default: return BadVerb(verb);
    }
  }

  void FmtFloat(double v, char verb, int prec) {
    // An explicit precision overrides the verb's default.
    if (f_.precPresent) prec = prec_;
    std::string num = FormatFloat(v, verb, prec);
    // An unsigned result gets a '+' so that the sign position is the same for every number. Later
    // steps drop it unless '+' was requested.
    if (num[0] == '-' || num[0] == '+') {
      // keep the sign
    } else {
      num.insert(num.begin(), '+');
    }
    if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
    // After the sign, num[1] is 'I' for an infinity and 'N' for NaN. Neither is zero-padded, and
    // NaN loses its sign unless '+' or ' ' was given.
    if (num[1] == 'I' || num[1] == 'N') {
      bool oldZero = f_.zero;
      f_.zero = false;
      if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
      Pad(num);
      f_.zero = oldZero;
      return;
    }
    if (f_.sharp) AddFloatPoint(&num, verb, prec);
    // A signed result (explicit '+', a space or a minus) zero-pads after the sign: %08.2f of -1.5
    // is '-' plus three zeros plus 1.50, giving -0001.50.
    if (f_.plus || num[0] != '+') {
      if (f_.zero && f_.widPresent && wid_ > static_cast<int>(num.size())) {
        buf += num[0];
        WritePadding(wid_ - static_cast<int>(num.size()));
        buf.append(num, 1);
        return;
      }
      Pad(num);
      return;
    }
    // Drops the added '+'. Pad then zero-fills on the left, which for an unsigned number is the
    // same place.
    Pad(std::string_view(num).substr(1));
  }

  // The '#' flag: always a decimal point, and %g keeps its trailing zeros
  // up to `prec` significant digits. Zeros before the first other digit
  // are not significant (0.5 has one digit), except a lone 0, which counts
  // once.
  static void AddFloatPoint(std::string* num, char verb, int prec) {
    int digits = 0;
    // Only %g keeps trailing zeros. There, digits starts at the precision (six in shortest mode),
    // and each significant digit already present uses one; %e and %f start at 0 and only gain a
    // point. %#g of 0.5 counts one digit, so it adds five zeros: 0.500000.
    if (verb == 'g' || verb == 'G') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool hasPoint = false;
    bool sawNonzero = false;
    for (size_t i = 1; i < num->size(); ++i) {  // num[0] is the sign
      char c = (*num)[i];
      if (c == '.') {
        hasPoint = true;
      } else if (c == 'e' || c == 'E') {
        // The exponent is set aside so that the point and zeros go before it; it is reattached at
        // the end.
        tail = num->substr(i);
        num->resize(i);
        break;
      } else {
        sawNonzero = sawNonzero || c != '0';
        if (sawNonzero) --digits;
      }
    }
    if (!hasPoint) {
      // A bare 0 with no point counts as one digit, so %#.4g of 0 becomes 0.000.
      if (num->size() == 2 && (*num)[1] == '0') --digits;
      *num += '.';
    }
    for (; digits > 0; --digits) *num += '0';
    *num += tail;
  }

  void FmtStringVerb(const std::string& s, char32_t verb) {
    switch (verb) {
      case 'v':
        // DoPrintf has already moved '#' into sharpV for %v, so FmtQ sees sharp unset and uses
        // double quotes.
        if (f_.sharpV) return FmtQ(s);
        return FmtS(s);
      case 's': return FmtS(s);
      case 'x': return FmtSx(s, kLowerDigits);
      case 'X': return FmtSx(s, kUpperDigits);
      case 'q': return FmtQ(s);
      default: return BadVerb(verb);
    }
  }

  void FmtS(std::string_view s) { Pad(Truncate(s)); }

  // Quotes the truncated string. '#' picks back quotes whenever CanBackquote allows, even with
  // '+'; otherwise '+' escapes all non-ASCII.
  void FmtQ(std::string_view s) {
    std::string t = Truncate(s);
    if (f_.sharp && CanBackquote(t)) {
      Pad("`" + t + "`");
      return;
    }
    Pad(f_.plus ? QuoteToASCII(t) : Quote(t));
  }

  // The output width is computed first, so padding can go on either side. Each byte takes two
  // digits; ' ' adds a separator per byte, and '#' adds 0x once, or per byte together with ' '.
  // For % #x of "hi", length is 2 and the width is 4*2+1 = 9, matching 0x68 0x69.
  void FmtSx(std::string_view s, std::string_view digits) {
    int length = static_cast<int>(s.size());
    // A precision counts bytes here, not runes.
    if (f_.precPresent && prec_ < length) length = prec_;
    int width = 2 * length;
    if (width > 0) {
      if (f_.space) {
        if (f_.sharp) width *= 2;
        width += length - 1;
      } else if (f_.sharp) {
        width += 2;
      }
    } else {
      // Empty input prints only the width's padding.
      if (f_.widPresent) WritePadding(wid_);
      return;
    }
    if (f_.widPresent && wid_ > width && !f_.minus) WritePadding(wid_ - width);
    if (f_.sharp) {
      buf += '0';
      buf += digits[16];
    }
    for (int i = 0; i < length; ++i) {
      if (f_.space && i > 0) {
        buf += ' ';
        if (f_.sharp) {
          buf += '0';
          buf += digits[16];
        }
      }
      auto c = static_cast<unsigned char>(s[i]);
      buf += digits[c >> 4];
      buf += digits[c & 0xF];
    }
    if (f_.widPresent && wid_ > width && f_.minus) WritePadding(wid_ - width);
  }

  // Reads decimal digits at *i into *num and returns whether any were read. If the value is past
  // the bound when another digit follows, the rest of the format is skipped and the number is
  // refused.
  static bool ParseNum(std::string_view s, size_t* i, int* num) {
    bool isNum = false;
    *num = 0;
    while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
      if (TooLarge(*num)) {
        *num = 0;
        *i = s.size();
        return false;
      }
      *num = *num * 10 + (s[*i] - '0');
      isNum = true;
      ++*i;
    }
    return isNum;
  }

  // Consumes one operand for '*' even when it is unusable, so the next verb takes the following
  // operand. Only an int that fits an int and the bound, or a uint8, counts.
  static bool IntFromArg(std::span<const Value> args, size_t* argNum, int* num) {
    *num = 0;
    if (*argNum >= args.size()) return false;
    const Value& a = args[*argNum];
    ++*argNum;
    bool isInt = false;
    if (a.kind() == Value::Kind::kInt && !TooLarge(static_cast<int>(a.AsInt())) &&
        a.AsInt() == static_cast<int>(a.AsInt())) {
      *num = static_cast<int>(a.AsInt());
      isInt = true;
    } else if (a.kind() == Value::Kind::kUint8) {
      *num = a.AsUint8();
      isInt = true;
    }
    return isInt;
  }

  // Reports unused operands as type=value pairs. Flags are cleared first so that the last verb's
  // flags do not shape them.
  void PrintExtra(std::span<const Value> rest) {
    ClearFlags();
    buf += "%!(EXTRA ";
    for (size_t i = 0; i < rest.size(); ++i) {
      if (i > 0) buf += ", ";
      if (!rest[i].IsValid()) {
        buf += "<nil>";
      } else {
        buf += rest[i].TypeName();
        buf += '=';
        PrintArg(rest[i], 'v');
      }
    }
    buf += ')';
  }
};

void Printer::DoPrintf(std::string_view format, std::span<const Value> args) {
  const size_t end = format.size();
  size_t argNum = 0;
  size_t i = 0;
  while (i < end) {
    size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    // Literal text up to the next '%' is copied as is.
    if (i > lasti) buf.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip %
    // Each directive starts from default flags, width and precision.
    ClearFlags();
    bool done = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;  // zero padding only to the left
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        break;
      }
    }
    // Width.
    if (i < end && format[i] == '*') {
      ++i;
      f_.widPresent = IntFromArg(args, &argNum, &wid_);
      if (!f_.widPresent) buf += "%!(BADWIDTH)";
      // A negative width from '*' left-justifies with its magnitude, as '-' would.
      if (wid_ < 0) {
        wid_ = -wid_;
        f_.minus = true;
        f_.zero = false;
      }
    } else {
      f_.widPresent = ParseNum(format, &i, &wid_);
    }
    // Precision; a '.' that ends the format is the verb.
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (i < end && format[i] == '*') {
        ++i;
        f_.precPresent = IntFromArg(args, &argNum, &prec_);
        // A negative precision from '*' is discarded and reported as BADPREC.
        if (prec_ < 0) {
          prec_ = 0;
          f_.precPresent = false;
        }
        if (!f_.precPresent) buf += "%!(BADPREC)";
      } else {
        f_.precPresent = ParseNum(format, &i, &prec_);
        // A '.' with no digits means precision 0, so %.s prints nothing.
        if (!f_.precPresent) {
          prec_ = 0;
          f_.precPresent = true;
        }
      }
    }
    // The format ended inside a directive, before any verb.
    if (i >= end) {
      buf += "%!(NOVERB)";
      done = true;
    }
    if (done) break;
    // The verb is decoded as a whole rune, so a non-ASCII verb is echoed whole in reports. At
    // least one byte is consumed.
    common::Rune r = common::DecodeRune(format.substr(i));
    char32_t verb = r.value;
    i += std::max<size_t>(1, r.size);
    // %% prints a percent sign and takes no operand.
    if (verb == '%') {
      buf += '%';
    } else if (argNum >= args.size()) {
      buf += "%!";
      common::AppendRune(&buf, verb);
      buf += "(MISSING)";
    } else {
      // For %v, '#' and '+' become sharpV and plusV, which select Go syntax and field names, and
      // stop acting as the alternate-form and sign flags.
      if (verb == 'v') {
        f_.sharpV = f_.sharp;
        f_.sharp = false;
        f_.plusV = f_.plus;
        f_.plus = false;
      }
      PrintArg(args[argNum], verb);
      ++argNum;
    }
  }
  // Operands left after the last verb are reported after the output.
  if (argNum < args.size()) PrintExtra(args.subspan(argNum));
}

}  // namespace

std::string FormatFloat(double v, char format, int prec) {
  // NaN and infinities bypass to_chars; an infinity is always printed with a sign.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const bool upper = format == 'E' || format == 'G';
  // %E and %G are computed in lower case. For 'e' the exponent letter is raised afterwards, and
  // for 'g' FormatE is given the letter's case.
  const char lowerFmt = upper ? static_cast<char>(format + ('a' - 'A')) : format;
  if (lowerFmt == 'f' || lowerFmt == 'e') {
    auto form = lowerFmt == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
    std::string s;
    // A precision of -1 gives the shortest round-trip digits: 1e21 with 'f' prints all 22 digits.
    if (prec < 0) {
      std::vector<char> buf(400);
      auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, form);
      s.assign(buf.data(), r.ptr - buf.data());
    } else {
      s = ToCharsFixedOrSci(v, form, prec);
    }
    if (upper) {
      for (char& c : s) {
        if (c == 'e') c = 'E';
      }
    }
    return s;
  }
  // %g: %e for large and small exponents, %f otherwise, without trailing zeros.
  const bool shortest = prec < 0;
  // %g with precision 0 means one significant digit.
  if (!shortest && prec == 0) prec = 1;
  Decimal dec = DecimalDigits(v, shortest ? -1 : prec);
  const int nd = static_cast<int>(dec.d.size());
  // In shortest mode the digit count becomes the precision, and the switch to exponent form uses
  // 6.
  if (shortest) prec = nd;
  int eprec = prec;
  // For 100 at precision 2, d is "1" with dp 3. nd < dp keeps eprec at 2, the exponent 2 >= 2
  // selects %e, and prec drops to 1, giving 1e+02.
  if (eprec > nd && nd >= dec.dp) eprec = nd;
  if (shortest) eprec = 6;
  const int exp = dec.dp - 1;
  // Exponent form is used below -4 or at eprec and above. In shortest mode, 0.00001 (exp -5) gives
  // 1e-05 but 0.0001 (exp -4) stays 0.0001; 1e6 (exp 6) gives 1e+06 but 100000 (exp 5) stays
  // 100000.
  if (exp < -4 || exp >= eprec) {
    // Precision is capped at the available digits, so no trailing zeros are printed.
    if (prec > nd) prec = nd;
    return FormatE(dec, prec - 1, upper ? 'E' : 'e');
  }
  // The digits after the point are the significant digits beyond dp. For 1/3 at precision 4, d is
  // "3333" with dp 0, so four fraction digits give 0.3333. For 100000, prec 1 <= dp 6, so no
  // fraction is printed.
  if (prec > dec.dp) prec = nd;
  return FormatF(dec, std::max(prec - dec.dp, 0));
}

std::string Sprint(std::span<const Value> args) {
  // Each call uses a fresh Printer, so no state carries over between calls.
  Printer p;
  p.DoPrint(args);
  return std::move(p.buf);
}

std::string Sprintln(std::span<const Value> args) {
  Printer p;
  p.DoPrintln(args);
  return std::move(p.buf);
}

std::string Sprintf(std::string_view format, std::span<const Value> args) {
  Printer p;
  p.DoPrintf(format, args);
  return std::move(p.buf);
}

}  // namespace vntl::gotmpl
