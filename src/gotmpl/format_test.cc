/*
 * Checks that Sprintf, Sprint, Sprintln and FormatFloat reproduce Go's fmt and strconv output.
 * Each test walks a table that pairs a format and operands, or a float with its format and
 * precision, with the expected text. Each failure names the failing format or value. I, S and F
 * are short builders for int, string and float Values.
 */
#include "gotmpl/format.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vntl::gotmpl {
namespace {

Value I(int64_t i) { return Value::Int(i); }
Value S(const char* s) { return Value::String(s); }
Value F(double f) { return Value::Float(f); }

// A two-field struct for the %v, %+v, %#v and %w rows: A is int 1 and B is string x.
Value TestStruct() {
  return Value::Struct("main.S", {{"A", I(1)}, {"B", S("x")}});
}

TEST(SprintfTest, FormatsLikeGo) {
  // Each row runs through DoPrintf. For example, "%05d" of -42 keeps one column for the sign and
  // gives -0042. The "%*d" rows take the width from the operand before the value, and a wrong-verb
  // row shows the type=value report.
  const struct {
    const char* format;
    std::vector<Value> args;
    const char* want;
  } cases[] = {
      // Integers.
      {"%d", {I(42)}, "42"},
      {"%5d|%-5d|", {I(42), I(42)}, "   42|42   |"},
      {"%05d", {I(-42)}, "-0042"},
      {"%+d % d", {I(5), I(5)}, "+5  5"},
      {"%x %X %#x %x", {I(255), I(255), I(255), I(-255)}, "ff FF 0xff -ff"},
      {"%o %#o %O %b", {I(8), I(8), I(8), I(5)}, "10 010 0o10 101"},
      {"%c %q %U %#U", {I(65), I(65), I(0x1F600), I('x')}, "A 'A' U+1F600 U+0078 'x'"},
      {"%.3d|%8.3d", {I(7), I(7)}, "007|     007"},
      {"%v", {Value::Uint8(97)}, "97"},
      // Floats.
      {"%f %.2f", {F(3.14159), F(3.14159)}, "3.141590 3.14"},
      {"%e %g %.3g", {F(1234.5678), F(1234.5678), F(1234.5678)}, "1.234568e+03 1234.5678 1.23e+03"},
      {"%g %G", {F(0.000012345), F(1e-10)}, "1.2345e-05 1E-10"},
      {"%v %v %v", {F(2.0), F(0.1), F(1e21)}, "2 0.1 1e+21"},
      {"%8.2f|%08.2f|%+.1f", {F(-1.5), F(-1.5), F(2.0)}, "   -1.50|-0001.50|+2.0"},
      {"%.0f %.0f", {F(2.5), F(3.5)}, "2 4"},
      {"%#g %.1e", {F(1.0), F(0.0)}, "1.00000 0.0e+00"},
      // '#' keeps %g's zeros up to its precision; zeros before the first
      // other digit are not significant, a lone 0 counts once.
      {"%#g|%#g|%#g|%#g", {F(0.5), F(-0.25), F(123456), F(1e-323)},
       "0.500000|-0.250000|123456.|1.00000e-323"},
      {"%#.4g|%#.4g|%#.4g|%#g", {F(0.012), F(0.0), F(10.2), F(0.0)}, "0.01200|0.000|10.20|0.00000"},
      {"%#.0g|%#.0e|%#.0f|%#9.4g|", {F(1100000), F(123), F(1), F(1)}, "1.e+06|1.e+02|1.|    1.000|"},
      // Strings and booleans.
      {"%s|%5s|%-5s|", {S("hi"), S("hi"), S("hi")}, "hi|   hi|hi   |"},
      {"%.1s %.2s", {S("héllo"), S("héllo")}, "h hé"},
      {"%q %#q", {S("a\"b\n"), S("ab")}, "\"a\\\"b\\n\" `ab`"},
      // '+' asks %q for ASCII only; '#' still prefers back quotes.
      {"%+q|%+q|%#+q", {S("é\u061c😀\x01"), I(0x1F600), S("é")},
       "\"\\u00e9\\u061c\\U0001f600\\x01\"|'\\U0001f600'|`é`"},
      {"%+q|%+v", {Value::StringList({"é", "a"}), S("é")}, "[\"\\u00e9\" \"a\"]|é"},
      // A surrogate or a value beyond U+10FFFF is no character.
      {"%q %+q %c %c %q", {I(0xDFFF), I(0xD800), I(0xD800), I(-1), I(0x110000)},
       "'\uFFFD' '\\ufffd' \uFFFD \uFFFD '\uFFFD'"},
      // Format characters, other spaces and unassigned code points do not print.
      {"%q|%#U|%#U|%#U", {S("\u00a0\u200b\u0378中\u0301"), I(0x200B), I(0x1F600), I(0xD800)},
       "\"\\u00a0\\u200b\\u0378中\u0301\"|U+200B|U+1F600 '😀'|U+D800"},
      {"%x|% x|%#x|%X", {S("hi"), S("hi"), S("hi"), S("hi")}, "6869|68 69|0x6869|6869"},
      {"%t %v %6t|", {Value::Bool(true), Value::Bool(false), Value::Bool(true)}, "true false   true|"},
      // Lists, maps, structs.
      {"%v %q", {Value::StringList({"a", "b"}), Value::StringList({"a", "b"})}, "[a b] [\"a\" \"b\"]"},
      {"%d", {Value::StringList({"a", "b"})}, "[%!d(string=a) %!d(string=b)]"},
      // %w is for wrapping errors, which Sprintf never does: a list, map or
      // struct is reported whole, a string or number as itself.
      {"%w|%w|%w|%w|%w", {Value::StringList({"a", "b"}), Value::BoolMap({{"on", true}}), TestStruct(),
                          S("x"), Value()},
       "%!w([]string=[a b])|%!w(map[string]bool=map[on:true])|%!w(main.S={1 x})|%!w(string=x)|"
       "%!w(<nil>)"},
      {"%v", {Value::BoolMap({{"b", false}, {"a", true}})}, "map[a:true b:false]"},
      {"%v %+v", {TestStruct(), TestStruct()}, "{1 x} {A:1 B:x}"},
      {"%#v %#v", {Value::StringList({"a"}), TestStruct()}, "[]string{\"a\"} main.S{A:1, B:\"x\"}"},
      {"%T %T %T", {I(1), Value::StringList({}), Value()}, "int []string <nil>"},
      // Mistakes are reported in the output.
      {"%d", {S("x")}, "%!d(string=x)"},
      {"%d", {}, "%!d(MISSING)"},
      {"%d", {I(1), I(2), S("s")}, "1%!(EXTRA int=2, string=s)"},
      {"%", {}, "%!(NOVERB)"},
      // A '.' that ends the format is the verb; before a verb it is a
      // precision of zero.
      {"%.", {I(1)}, "%!.(int=1)"},
      {"%d %05.", {I(1)}, "1 %!.(MISSING)"},
      {"%.d|%.1d|%.s|%.|", {I(0), I(0), S("abc"), I(1)}, "|0||%!|(int=1)"},
      {"%z", {I(1)}, "%!z(int=1)"},
      {"%d %v %s", {Value(), Value(), Value()}, "%!d(<nil>) <nil> %!s(<nil>)"},
      {"100%%", {}, "100%"},
      {"%*d|%-*d|", {I(5), I(1), I(3), I(1)}, "    1|1  |"},
      {"%*d", {S("x"), I(1)}, "%!(BADWIDTH)1"},
      {"%.*f", {I(2), F(3.14159)}, "3.14"},
  };
  // Streaming the format into the failure message identifies which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(Sprintf(c.format, c.args), c.want) << c.format;
  }
}

// Sprint puts a space only between two non-strings. Here the invalid value counts as a non-string,
// giving "<nil> <nil>", and no operands give an empty string.
TEST(SprintTest, SpacesOnlyBetweenNonStrings) {
  EXPECT_EQ(Sprint(std::vector<Value>{I(1), I(2)}), "1 2");
  EXPECT_EQ(Sprint(std::vector<Value>{S("a"), S("b")}), "ab");
  EXPECT_EQ(Sprint(std::vector<Value>{S("a"), I(1), S("b")}), "a1b");
  EXPECT_EQ(Sprint(std::vector<Value>{I(1), S("a"), I(2)}), "1a2");
  EXPECT_EQ(Sprint(std::vector<Value>{Value(), Value()}), "<nil> <nil>");
  EXPECT_EQ(Sprint(std::vector<Value>{F(1.5), Value::Bool(true)}), "1.5 true");
  EXPECT_EQ(Sprint(std::vector<Value>{}), "");
}

// Sprintln separates every operand, strings included, and ends with a line feed even with no
// operands.
TEST(SprintlnTest, AlwaysSpacesAndEndsTheLine) {
  EXPECT_EQ(Sprintln(std::vector<Value>{S("a"), S("b"), I(1)}), "a b 1\n");
  EXPECT_EQ(Sprintln(std::vector<Value>{}), "\n");
}

// Rows cover both sides of %g's switch to exponent form in shortest mode (100000 against 1e6,
// 0.0001 against 0.00001), an explicit precision at or below the digit count, and the NaN and
// infinity forms.
TEST(FormatFloatTest, MatchesStrconv) {
  const struct {
    double v;
    char format;
    int prec;
    const char* want;
  } cases[] = {
      {123456789.0, 'g', -1, "1.23456789e+08"},
      {100000, 'g', -1, "100000"},
      {1e6, 'g', -1, "1e+06"},
      {-0.0, 'g', -1, "-0"},
      {0, 'g', -1, "0"},
      {0.0001, 'g', -1, "0.0001"},
      {0.00001, 'g', -1, "1e-05"},
      {1e21, 'f', -1, "1000000000000000000000"},
      {0.1, 'e', -1, "1e-01"},
      {2.5, 'f', 0, "2"},
      {1.0 / 3, 'g', 4, "0.3333"},
      {100, 'g', 2, "1e+02"},
      {std::numeric_limits<double>::infinity(), 'g', -1, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 'f', 2, "-Inf"},
      {std::nan(""), 'g', -1, "NaN"},
  };
  // The value, format and precision are printed with any failure.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.format, c.prec), c.want) << c.v << " " << c.format << c.prec;
  }
}

}  // namespace
}  // namespace vntl::gotmpl
