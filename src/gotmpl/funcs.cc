/*
 * Implements the template builtins (index, slice, len, not, the comparisons, and printing and
 * escaping) together with the escaping functions they share. Each builtin takes its operands as a
 * span of Values and returns a Result that fails with Go's messages. The comparison builtins share
 * Equal and Less, which group values by BasicKind. The escapers turn their operands into text
 * through EvalArgs first. kBuiltins lists each name with its settings and function, and
 * FindBuiltin looks names up in it.
 */
#include "gotmpl/funcs.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "gotmpl/format.h"
#include "gotmpl/strconv.h"

namespace vntl::gotmpl {
namespace {

using Kind = Value::Kind;

// ---- index, slice, len.

// An index into something of length `cap`; cap itself is allowed here,
// as in Go, and fails when the element is taken.
Result<int64_t> IndexArg(const Value& index, size_t cap) {
  int64_t x;
  switch (index.kind()) {
    case Kind::kInt: x = index.AsInt(); break;
    case Kind::kUint8: x = index.AsUint8(); break;
    case Kind::kInvalid: return Fail("cannot index slice/array with nil");
    default: return Fail("cannot index slice/array with type " + index.TypeName());
  }
  // Negative values and values past cap fail. x == cap passes, so Index must reject it when it
  // takes an element, while Slice may use it as an end.
  if (x < 0 || static_cast<uint64_t>(x) > cap) return Failf("index out of range: {}", x);
  return x;
}

// Applies each index in turn to the current item, so index x 1 2 is x[1][2]. A string element
// becomes a uint8 byte, not a one-character string. A map needs a string key, and a missing key
// yields the map's zero value instead of an error.
Result<Value> Index(std::span<const Value> args) {
  // Held by value because each step replaces it with the element just taken.
  Value item = args[0];
  if (!item.IsValid()) return Fail("index of untyped nil");
  for (const Value& index : args.subspan(1)) {
    switch (item.kind()) {
      // Reached when an earlier step produced a nil element.
      case Kind::kInvalid:
        return Fail("index of nil pointer");
      case Kind::kList: {
        auto x = IndexArg(index, item.Items().size());
        if (!x) return Fail(x.error());
        if (static_cast<size_t>(*x) == item.Items().size()) {
          return Fail("reflect: slice index out of range");
        }
        item = item.Items()[*x];
        break;
      }
      case Kind::kString: {
        auto x = IndexArg(index, item.AsString().size());
        if (!x) return Fail(x.error());
        if (static_cast<size_t>(*x) == item.AsString().size()) {
          return Fail("reflect: string index out of range");
        }
        item = Value::Uint8(static_cast<uint8_t>(item.AsString()[*x]));
        break;
      }
      case Kind::kMap: {
        if (!index.IsValid()) return Fail("value is nil; should be of type string");
        if (index.kind() != Kind::kString) {
          return Fail("value has type " + index.TypeName() + "; should be string");
        }
        auto it = item.Entries().find(index.AsString());
        item = it != item.Entries().end() ? it->second : item.MapZero();
        break;
      }
      default:
        return Fail("can't index item of type " + item.TypeName());
    }
  }
  return item;
}

Result<Value> Slice(std::span<const Value> args) {
  const Value& item = args[0];
  auto indexes = args.subspan(1);
  if (!item.IsValid()) return Fail("slice of untyped nil");
  if (indexes.size() > 3) return Failf("too many slice indexes: {}", indexes.size());
  // As in Go, the indexes of a list may go up to its capacity: a list
  // sliced shorter can grow back over the elements it left out.
  size_t len;
  size_t cap;
  if (item.kind() == Kind::kString) {
    if (indexes.size() == 3) return Fail("cannot 3-index slice a string");
    len = cap = item.AsString().size();
  } else if (item.kind() == Kind::kList) {
    len = item.Items().size();
    cap = item.Cap();
  } else {
    return Fail("can't slice item of type " + item.TypeName());
  }
  // The defaults are 0, len and cap; the given indexes replace them in order, so slice x 1 is
  // x[1:len].
  std::array<int64_t, 3> idx{0, static_cast<int64_t>(len), static_cast<int64_t>(cap)};
  for (size_t i = 0; i < indexes.size(); ++i) {
    // Each index is bounded by cap, not len; for a string the two are equal.
    auto x = IndexArg(indexes[i], cap);
    if (!x) return Fail(x.error());
    idx[i] = *x;
  }
  if (idx[0] > idx[1]) return Failf("invalid slice index: {} > {}", idx[0], idx[1]);
  // The second index is checked against the third only when a third was given.
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return Failf("invalid slice index: {} > {}", idx[1], idx[2]);
  }
  if (item.kind() == Kind::kString) {
    // Strings slice by bytes, not runes.
    return Value::String(item.AsString().substr(idx[0], idx[1] - idx[0]));
  }
  return item.Slice(idx[0], idx[1], idx[2]);
}

Result<Value> Length(std::span<const Value> args) {
  const Value& item = args[0];
  switch (item.kind()) {
    case Kind::kString: return Value::Int(static_cast<int64_t>(item.AsString().size()));
    case Kind::kList: return Value::Int(static_cast<int64_t>(item.Items().size()));
    case Kind::kMap: return Value::Int(static_cast<int64_t>(item.Entries().size()));
    // Go asks a nil value for its type here and fails on that.
    case Kind::kInvalid: return Fail("reflect: call of reflect.Value.Type on zero Value");
    default: return Fail("len of type " + item.TypeName());
  }
}

Result<Value> Not(std::span<const Value> args) { return Value::Bool(!IsTrue(args[0])); }

// ---- Comparisons.

enum class Basic { kInvalid, kBool, kInt, kFloat, kString, kUint };

// Groups kinds for comparison. Int and uint8 stay separate so that mixed signs take their own
// paths; lists, maps, structs and nil all fall into kInvalid.
Basic BasicKind(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool: return Basic::kBool;
    case Kind::kInt: return Basic::kInt;
    case Kind::kUint8: return Basic::kUint;
    case Kind::kFloat: return Basic::kFloat;
    case Kind::kString: return Basic::kString;
    default: return Basic::kInvalid;
  }
}

// Structs compare like Go's when every field is comparable; lists and maps
// never are.
bool Comparable(const Value& v) {
  if (v.kind() == Kind::kList || v.kind() == Kind::kMap) return false;
  if (v.kind() == Kind::kStruct) {
    for (const auto& [name, f] : v.Fields()) {
      if (!Comparable(f)) return false;
    }
  }
  return true;
}

// Compares values of the same kind and type name; structs compare field by field, and two invalid
// values are equal. Two structs with the same type name are expected to hold the same fields in
// the same order, since b is indexed by a's field count.
bool DeepEqual(const Value& a, const Value& b) {
  if (a.kind() != b.kind() || a.TypeName() != b.TypeName()) return false;
  switch (a.kind()) {
    case Kind::kInvalid: return true;
    case Kind::kBool: return a.AsBool() == b.AsBool();
    case Kind::kInt: return a.AsInt() == b.AsInt();
    case Kind::kUint8: return a.AsUint8() == b.AsUint8();
    case Kind::kFloat: return a.AsFloat() == b.AsFloat();
    case Kind::kString: return a.AsString() == b.AsString();
    case Kind::kStruct:
      for (size_t i = 0; i < a.Fields().size(); ++i) {
        if (!DeepEqual(a.Fields()[i].second, b.Fields()[i].second)) return false;
      }
      return true;
    default: return false;
  }
}

// Called only with an int or a uint8.
int64_t IntOf(const Value& v) { return v.kind() == Kind::kInt ? v.AsInt() : v.AsUint8(); }

// Compares basic values directly. Mixed int and uint8 compare numerically; other mixed pairs fail
// when both are valid and are unequal when one is nil. Non-basic values of different kinds fail;
// those of the same kind compare deeply when b is comparable.
Result<bool> Equal(const Value& a, const Value& b) {
  const Basic k1 = BasicKind(a);
  const Basic k2 = BasicKind(b);
  if (k1 != k2) {
    // Integers compare by value whatever their sign.
    if ((k1 == Basic::kInt && k2 == Basic::kUint) || (k1 == Basic::kUint && k2 == Basic::kInt)) {
      return IntOf(a) == IntOf(b);
    }
    if (a.IsValid() && b.IsValid()) {
      return Fail("incompatible types for comparison: " + a.TypeName() + " and " + b.TypeName());
    }
    return false;
  }
  switch (k1) {
    case Basic::kBool: return a.AsBool() == b.AsBool();
    case Basic::kFloat: return a.AsFloat() == b.AsFloat();
    case Basic::kInt: return a.AsInt() == b.AsInt();
    case Basic::kString: return a.AsString() == b.AsString();
    case Basic::kUint: return a.AsUint8() == b.AsUint8();
    case Basic::kInvalid: break;
  }
  if (a.IsValid() && b.IsValid() && a.kind() != b.kind()) {
    // The first value goes through %s and the second through Sprint, so the message shows them as
    // print would.
    const Value both[] = {a, b};
    return Fail(Sprintf("non-comparable types %s: ", std::span(both, 1)) + a.TypeName() + ", " +
                b.TypeName() + ": " + Sprint(std::span(both + 1, 1)));
  }
  // Two nils are equal; a nil and a non-nil value are not.
  if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
  if (!Comparable(b)) {
    return Fail(Sprintf("non-comparable type %s: ", std::span(&b, 1)) + b.TypeName());
  }
  return DeepEqual(a, b);
}

// Compares the first operand with each of the rest and is true on the first match: eq x 1 2 is x
// == 1 or x == 2. Operands after a match are not compared, but an error before any match ends the
// call.
Result<Value> Eq(std::span<const Value> args) {
  if (args.size() < 2) return Fail("missing argument for comparison");
  for (const Value& b : args.subspan(1)) {
    auto eq = Equal(args[0], b);
    if (!eq) return Fail(eq.error());
    if (*eq) return Value::Bool(true);
  }
  return Value::Bool(false);
}

Result<Value> Ne(std::span<const Value> args) {
  auto eq = Equal(args[0], args[1]);
  if (!eq) return Fail(eq.error());
  return Value::Bool(!*eq);
}

Result<bool> Less(const Value& a, const Value& b) {
  const Basic k1 = BasicKind(a);
  const Basic k2 = BasicKind(b);
  if (k1 == Basic::kInvalid || k2 == Basic::kInvalid) return Fail("invalid type for comparison");
  if (k1 != k2) {
    // Mixed signs: a negative int is less than any uint8; otherwise the two compare by value. A
    // uint8 is less than an int only if that int is non-negative and larger.
    if (k1 == Basic::kInt && k2 == Basic::kUint) return a.AsInt() < 0 || a.AsInt() < IntOf(b);
    if (k1 == Basic::kUint && k2 == Basic::kInt) return b.AsInt() >= 0 && IntOf(a) < b.AsInt();
    return Fail("incompatible types for comparison: " + a.TypeName() + " and " + b.TypeName());
  }
  switch (k1) {
    case Basic::kFloat: return a.AsFloat() < b.AsFloat();
    case Basic::kInt: return a.AsInt() < b.AsInt();
    case Basic::kString: return a.AsString() < b.AsString();
    case Basic::kUint: return a.AsUint8() < b.AsUint8();
    default: return Fail("invalid type for comparison");
  }
}

// Less decides first; when it is false, Equal decides, so this fails wherever either of them
// fails.
Result<bool> LessOrEqual(const Value& a, const Value& b) {
  auto lt = Less(a, b);
  if (!lt || *lt) return lt;
  return Equal(a, b);
}

Result<Value> Lt(std::span<const Value> args) {
  auto r = Less(args[0], args[1]);
  if (!r) return Fail(r.error());
  return Value::Bool(*r);
}

Result<Value> Le(std::span<const Value> args) {
  auto r = LessOrEqual(args[0], args[1]);
  if (!r) return Fail(r.error());
  return Value::Bool(*r);
}

// a > b is computed as not (a <= b).
Result<Value> Gt(std::span<const Value> args) {
  auto r = LessOrEqual(args[0], args[1]);
  if (!r) return Fail(r.error());
  return Value::Bool(!*r);
}

// a >= b is computed as not (a < b).
Result<Value> Ge(std::span<const Value> args) {
  auto r = Less(args[0], args[1]);
  if (!r) return Fail(r.error());
  return Value::Bool(!*r);
}

// ---- Printing and escaping.

// The text form of the arguments, as the escapers see it: a lone string as
// it is, anything else as print would show it, with "<no value>" for nil.
std::string EvalArgs(std::span<const Value> args) {
  // A lone string is returned as is.
  if (args.size() == 1 && args[0].kind() == Kind::kString) return args[0].AsString();
  std::vector<Value> printable(args.begin(), args.end());
  for (Value& v : printable) {
    // A nil becomes the string "<no value>", which also changes spacing: for operands 1 and nil
    // the text is 1<no value>, since Sprint puts no space next to a string.
    if (!v.IsValid()) v = Value::String("<no value>");
  }
  return Sprint(printable);
}

Result<Value> Print(std::span<const Value> args) { return Value::String(Sprint(args)); }
Result<Value> Println(std::span<const Value> args) { return Value::String(Sprintln(args)); }
Result<Value> Printf(std::span<const Value> args) {
  // The format is args[0], which the table declares as a string; the rest are its operands.
  return Value::String(Sprintf(args[0].AsString(), args.subspan(1)));
}
Result<Value> Html(std::span<const Value> args) {
  return Value::String(HTMLEscapeString(EvalArgs(args)));
}
Result<Value> Js(std::span<const Value> args) { return Value::String(JSEscapeString(EvalArgs(args))); }
Result<Value> UrlQuery(std::span<const Value> args) {
  return Value::String(QueryEscape(EvalArgs(args)));
}
Result<Value> LuaQ(std::span<const Value> args) { return Value::String(LuaQuote(EvalArgs(args))); }

// Kept in name order. FindBuiltin scans it in order and returns the first entry whose name
// matches.
constexpr Builtin kBuiltins[] = {
    {"and", 2, true, ParamType::kAny, nullptr},
    {"call", 2, true, ParamType::kAny, nullptr},
    {"eq", 2, true, ParamType::kAny, Eq},
    {"ge", 2, false, ParamType::kAny, Ge},
    {"gt", 2, false, ParamType::kAny, Gt},
    {"html", 1, true, ParamType::kAny, Html},
    {"index", 2, true, ParamType::kAny, Index},
    {"js", 1, true, ParamType::kAny, Js},
    {"le", 2, false, ParamType::kAny, Le},
    {"len", 1, false, ParamType::kAny, Length},
    {"lt", 2, false, ParamType::kAny, Lt},
    {"luaq", 1, true, ParamType::kAny, LuaQ},
    {"ne", 2, false, ParamType::kAny, Ne},
    {"not", 1, false, ParamType::kAny, Not},
    {"or", 2, true, ParamType::kAny, nullptr},
    {"print", 1, true, ParamType::kAny, Print},
    {"printf", 2, true, ParamType::kString, Printf},
    {"println", 1, true, ParamType::kAny, Println},
    {"slice", 2, true, ParamType::kAny, Slice},
    {"urlquery", 1, true, ParamType::kAny, UrlQuery},
};

}  // namespace

const Builtin* FindBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

bool IsBuiltin(std::string_view name) { return FindBuiltin(name) != nullptr; }

// Escapes byte by byte: NUL, the two quotes, &, < and > change, NUL becoming U+FFFD in UTF-8.
// Every other byte, non-ASCII ones included, passes through.
std::string HTMLEscapeString(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\0': out += "\uFFFD"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JSEscapeString(std::string_view s) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '<': out += "\\u003C"; break;
        case '>': out += "\\u003E"; break;
        case '&': out += "\\u0026"; break;
        case '=': out += "\\u003D"; break;
        default:
          if (c < ' ') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      s.remove_prefix(1);
      continue;
    }
    common::Rune r = common::DecodeRune(s);
    if (IsPrint(r.value)) {  // an invalid byte decodes to U+FFFD, which prints
      out += s.substr(0, r.size);
    } else {
      out += fmt::format("\\u{:04X}", static_cast<uint32_t>(r.value));
    }
    s.remove_prefix(r.size);
  }
  return out;
}

// Letters, digits and -_.~ stay, and a space becomes '+'. Every other byte, including each byte of
// a multi-byte rune, becomes %XX in uppercase hex, so "a b&" becomes a+b%26.
std::string QueryEscape(std::string_view s) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Wraps the text in double quotes. Quotes and backslashes get a backslash, and printable ASCII
// stays. Any other byte becomes a decimal escape, so a line feed, byte 10, becomes \010.
std::string LuaQuote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= ' ' && c < 0x7f) {
      out += ch;
    } else {
      // Always three digits, so that a digit after it cannot join the escape.
      out += fmt::format("\\{:03d}", c);
    }
  }
  out += '"';
  return out;
}

}  // namespace vntl::gotmpl
