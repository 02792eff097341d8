/*
 * Table-driven tests of template execution. Each case parses a text with Template::Parse, executes
 * it against the struct Value built by TestData, and compares the output or error message with a
 * string written to match Go's text/template. Render turns parse and execution failures into
 * prefixed strings, so one equality check reports any outcome, while ExecErrorTest requires
 * parsing to succeed and execution to fail. Both parameterized suites build readable test names by
 * replacing non-alphanumeric characters. Separate tests cover the template depth limit, reuse and
 * copying of a parsed template, and nil data.
 */
#include <string>

#include <gtest/gtest.h>

#include "gotmpl/template.h"
#include "gotmpl/value.h"

namespace vntl::gotmpl {
namespace {

// Wraps each integer in Value::Int and passes "int" as the type name to Value::List, standing in
// for an int list in the cases below.
Value IntList(std::initializer_list<int64_t> xs) {
  std::vector<Value> v;
  for (int64_t x : xs) v.push_back(Value::Int(x));
  return Value::List("int", std::move(v));
}

// Builds a map of Int values. Value::Int(0) is what index returns for a missing key: "index
// missing key gives zero" expects 0 from .MSI, while MSAny passes Value() and prints <no value>.
Value IntMap(std::initializer_list<std::pair<const char*, int64_t>> xs) {
  std::map<std::string, Value> m;
  for (const auto& [k, x] : xs) m.emplace(k, Value::Int(x));
  // std::map keeps keys ordered, but printing and range also sort them: {{.MSI}} prints one,
  // three, two in byte order, not in insertion order.
  return Value::Map("int", std::move(m), Value::Int(0));
}

// The data most cases run on, a struct like Go's own test fixture.
Value TestData() {
  // Each false-like kind has a field here (False, Empty, FloatZero, SIEmpty, MSIEmpty), so the
  // if/with/range cases can check that zero values are false. Nested is a second struct for field
  // chains and for struct printing as {v}.
  return Value::Struct(
      "main.T",
      {
          {"True", Value::Bool(true)},
          {"False", Value::Bool(false)},
          {"I", Value::Int(17)},
          {"Neg", Value::Int(-3)},
          {"X", Value::String("x")},
          {"Empty", Value::String("")},
          {"F", Value::Float(1.5)},
          {"FloatZero", Value::Float(0)},
          {"SI", IntList({3, 4, 5})},
          {"SIEmpty", IntList({})},
          {"SS", Value::StringList({"a", "b"})},
          {"MSI", IntMap({{"one", 1}, {"two", 2}, {"three", 3}})},
          {"MSIEmpty", IntMap({})},
          {"MSB", Value::BoolMap({{"on", true}, {"off", false}})},
          {"MSAny", Value::Map("interface {}",
                               {{"s", Value::String("str")}, {"n", Value::Int(1)}}, Value())},
          {"Nested", Value::Struct("main.U", {{"V", Value::String("v")}})},
      });
}

// name becomes the test name after sanitising; want is either the full output or, in kExecErrors,
// the exact error message.
struct Case {
  const char* name;
  const char* text;
  const char* want;
};

// Returns a tagged string instead of asserting, so a failed parse or execution appears in the
// EXPECT_EQ diff next to the expected text.
std::string Render(const std::string& text, const Value& data) {
  auto t = Template::Parse("t", text);
  if (!t) return "PARSE ERROR: " + t.error().message();
  auto out = t->Execute(data);
  if (!out) return "EXEC ERROR: " + out.error().message();
  return *out;
}

class ExecTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExecTest, RendersLikeGo) {
  // TestData is rebuilt for every case, so no case can see data left by another; streaming the
  // template text names the failing input.
  EXPECT_EQ(Render(GetParam().text, TestData()), GetParam().want) << GetParam().text;
}

// Cases are grouped by feature, and the group comments give the rule each group checks. A missing
// map key gives an empty value: it prints <no value> directly and <nil> through print, and counts
// as false.
const Case kExecCases[] = {
    // Text, fields and printing.
    {"empty", "", ""},
    {"text", "some text", "some text"},
    {"field", "{{.X}}", "x"},
    {"int", "{{.I}}", "17"},
    {"float", "{{.F}}", "1.5"},
    {"bool", "{{.True}}", "true"},
    {"list", "{{.SI}}", "[3 4 5]"},
    {"string list", "{{.SS}}", "[a b]"},
    {"map sorted", "{{.MSI}}", "map[one:1 three:3 two:2]"},
    {"struct", "{{.Nested}}", "{v}"},
    {"nested field", "{{.Nested.V}}", "v"},
    {"map key", "{{.MSI.one}}", "1"},
    {"dollar", "{{$.X}}", "x"},
    {"spaces inside action", "{{ .X }}", "x"},
    {"newline inside action", "{{.X\n}}", "x"},
    {"parenthesised field", "{{(.Nested).V}}", "v"},
    // A missing key is no error: nothing to print, false for if.
    {"missing key", "{{.MSI.missing}}", "<no value>"},
    {"missing bool key", "{{.MSB.missing}}", "<no value>"},
    {"missing key is false", "{{if .MSB.missing}}yes{{else}}no{{end}}", "no"},
    {"not missing key", "{{not .MSB.missing}}", "true"},
    {"field of missing key", "{{.MSI.missing.deeper}}", "<no value>"},
    {"index missing key gives zero", "{{index .MSB \"missing\"}}|{{index .MSI \"missing\"}}",
     "false|0"},
    {"index missing interface key", "{{index .MSAny \"missing\"}}", "<no value>"},
    {"missing key compares unequal", "{{eq .MSI.missing 0}}", "false"},
    {"print of missing key", "{{print .MSI.missing}}", "<nil>"},
    {"html of missing key", "{{html .MSI.missing}}", "&lt;no value&gt;"},
    {"nothing is escaped", "{{\"<&>\"}}", "<&>"},
    // Trim markers and comments.
    {"trim both", "{{23 -}} < {{- 45}}", "23<45"},
    {"trim newlines", "a \n\t{{- .X -}}\n b", "axb"},
    {"minus number is no marker", "{{-3}}", "-3"},
    {"comment", "x{{/* a comment */}}y", "xy"},
    {"trimmed comment", "x \n {{- /* a\ncomment */ -}} \n y", "xy"},
    // Constants.
    {"string escapes", "{{\"a\\tb\\u00e9\\x41\"}}", "a\tbéA"},
    {"raw string", "{{`a\\tb`}}", "a\\tb"},
    {"char constant", "{{'a'}}", "97"},
    {"hex", "{{0x10}}", "16"},
    {"octal", "{{017}} {{0o17}}", "15 15"},
    {"binary", "{{0b101}}", "5"},
    {"underscores", "{{1_000}}", "1000"},
    {"negative", "{{-5}}", "-5"},
    {"float with exponent", "{{1e3}}", "1000"},
    {"small float", "{{1.5e-7}}", "1.5e-07"},
    {"large float", "{{1000000.0}} {{100000.0}}", "1e+06 100000"},
    {"nil in print", "{{print nil}}", "<nil>"},
    // if, else if, with.
    {"if true", "{{if .True}}T{{else}}F{{end}}", "T"},
    {"if zero float", "{{if .FloatZero}}T{{else}}F{{end}}", "F"},
    {"if empty string", "{{if .Empty}}T{{else}}F{{end}}", "F"},
    {"if empty list", "{{if .SIEmpty}}T{{else}}F{{end}}", "F"},
    {"if empty map", "{{if .MSIEmpty}}T{{else}}F{{end}}", "F"},
    {"if struct", "{{if .Nested}}T{{end}}", "T"},
    {"else if", "{{if eq .I 1}}one{{else if eq .I 17}}seventeen{{else}}other{{end}}", "seventeen"},
    {"with", "{{with .X}}[{{.}}]{{end}}", "[x]"},
    {"with else", "{{with .SIEmpty}}x{{else}}empty{{end}}", "empty"},
    {"else with", "{{with .SIEmpty}}a{{else with .X}}{{.}}{{end}}", "x"},
    {"with declaration", "{{with $x := .X}}{{$x}}{{end}}", "x"},
    // range.
    {"range list", "{{range .SI}}<{{.}}>{{end}}", "<3><4><5>"},
    {"range index and element", "{{range $i, $e := .SI}}{{$i}}={{$e}} {{end}}", "0=3 1=4 2=5 "},
    {"range one variable is the element", "{{range $x := .SI}}{{$x}}{{end}}", "345"},
    {"range else", "{{range .SIEmpty}}x{{else}}empty{{end}}", "empty"},
    {"range map by key", "{{range $k, $v := .MSI}}{{$k}}={{$v}};{{end}}", "one=1;three=3;two=2;"},
    {"range map values", "{{range .MSI}}{{.}}{{end}}", "132"},
    {"range missing value", "{{range .MSI.missing}}x{{else}}none{{end}}", "none"},
    {"break", "{{range .SI}}{{if eq . 4}}{{break}}{{end}}{{.}}{{end}}", "3"},
    {"continue", "{{range .SI}}{{if eq . 4}}{{continue}}{{end}}{{.}}{{end}}", "35"},
    {"break inner only", "{{range .SS}}{{.}}{{range $.SI}}{{break}}{{end}}{{end}}", "ab"},
    {"range assigns outer variables",
     "{{$i := 0}}{{$e := 0}}{{range $i, $e = .SI}}{{end}}{{$i}} {{$e}}", "2 5"},
    // Variables.
    {"declare", "{{$x := 1}}{{$x}}", "1"},
    {"assign", "{{$x := 1}}{{$x = 2}}{{$x}}", "2"},
    {"assign in range", "{{$s := 0}}{{range .SI}}{{$s = .}}{{end}}{{$s}}", "5"},
    {"variable field", "{{$n := .Nested}}{{$n.V}}", "v"},
    {"declaration prints nothing", "{{$x := .X}}", ""},
    // define, template, block.
    {"define and call",
     "{{define \"T1\"}}ONE{{end}}{{define \"T2\"}}TWO{{end}}"
     "{{define \"T3\"}}{{template \"T1\"}} {{template \"T2\"}}{{end}}{{template \"T3\"}}",
     "ONE TWO"},
    {"template with data", "{{define \"x\"}}[{{.}}]{{end}}{{template \"x\" .X}}", "[x]"},
    {"template without data", "{{define \"x\"}}[{{.}}]{{end}}{{template \"x\"}}", "[<no value>]"},
    {"block", "{{block \"b\" .X}}<{{.}}>{{end}}", "<x>"},
    {"define named like the top level", "{{define \"t\"}}defined{{end}}", "defined"},
    // Functions.
    {"print spacing", "{{print \"a\" 1 2 \"b\"}}", "a1 2b"},
    {"println", "{{println 1 \"a\"}}", "1 a\n"},
    {"printf", "{{printf \"%d-%s-%v\" 3 \"x\" .SS}}", "3-x-[a b]"},
    {"printf from pipeline", "{{\"output\" | printf \"%q\"}}", "\"output\""},
    {"parenthesised argument", "{{printf \"%q\" (print \"out\" \"put\")}}", "\"output\""},
    {"elaborate pipeline", "{{\"put\" | printf \"%s%s\" \"out\" | printf \"%q\"}}", "\"output\""},
    {"len", "{{len .SI}} {{len .X}} {{len .MSI}}", "3 1 3"},
    {"index", "{{index .SI 1}} {{index .MSI \"two\"}} {{index \"abc\" 1}}", "4 2 98"},
    {"slice", "{{slice .SI 1 2}} {{slice .SI 1}} {{slice \"abcd\" 1 3}} {{slice .SI}}",
     "[4] [4 5] bc [3 4 5]"},
    {"nested calls", "{{print (len (slice .SI 1))}}", "2"},
    // Slices share their list and may grow back up to its end, as in Go;
    // length, range and index still see only the slice.
    {"slice grows back", "{{slice (slice .SI 0 1) 0 3}} {{slice (slice .SI 1 2) 0 2}}",
     "[3 4 5] [4 5]"},
    {"slice of a slice keeps its length", "{{len (slice .SI 0 1)}} {{range slice .SI 1 2}}{{.}}{{end}}",
     "1 4"},
    {"not", "{{not .True}} {{not 0}}", "false true"},
    {"and", "{{and 1 0 2}} {{and 1 2}}", "0 2"},
    {"or", "{{or 0 \"\" \"x\"}}|{{or 0 \"\"}}", "x|"},
    {"and stops early", "{{and false (index .SI 10)}}", "false"},
    {"or stops early", "{{or true (index .SI 10)}}", "true"},
    {"and with pipeline", "{{.X | and 1}}", "x"},
    {"comparisons",
     "{{eq 1 1}} {{eq .X \"x\"}} {{eq .I 1 2 17}} {{ne 1 2}} {{lt 1 2}} {{le 2 2}} "
     "{{gt \"b\" \"a\"}} {{ge 1.5 2.5}} {{lt .Neg 0}}",
     "true true true true true true true false true"},
    {"byte compares with int", "{{eq (index \"a\" 0) 97}}", "true"},
    {"html", "{{html \"<a href='x'>&\\\"</a>\"}}", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;&lt;/a&gt;"},
    {"js", "{{js \"it's <b>\\\"x\\\"=1\\n\"}}", "it\\'s \\u003Cb\\u003E\\\"x\\\"\\u003D1\\u000A"},
    {"js escapes what does not print", "{{js \"é\\u200b\\u00a0😀\\U000e0001\"}}",
     "é\\u200B\\u00A0😀\\uE0001"},
    {"urlquery", "{{urlquery \"a b&c=d/é~\"}}", "a+b%26c%3Dd%2F%C3%A9~"},
    {"luaq", "{{luaq \"a\\\"b\\u00a0\"}}", "\"a\\\"b\\194\\160\""},
    {"luaq in a pipeline", "{{.I | luaq}}", "\"17\""},
    {"escaper joins arguments", "{{html 1 2 \"<\"}}", "1 2&lt;"},
    {"features as the configuration uses them",
     "{{if .MSB.on}}on{{end}}{{if not .MSB.off}} off{{end}}{{if .MSB.none}} none{{end}}", "on off"},
};

// gtest parameter names may hold only letters, digits and underscores, so "map sorted" becomes
// map_sorted. The unsigned char cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Go, ExecTest, ::testing::ValuesIn(kExecCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// Kept apart from ExecTest so that a template which fails to parse stops the test at the ASSERT
// instead of passing as an error message.
class ExecErrorTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExecErrorTest, FailsLikeGo) {
  auto t = Template::Parse("t", GetParam().text);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  auto out = t->Execute(TestData());
  // Streams the unexpected output when execution succeeds, so the report shows what was rendered
  // instead of an error.
  ASSERT_FALSE(out.has_value()) << *out;
  EXPECT_EQ(out.error().message(), GetParam().want);
}

// Messages carry the parse name, line and a zero-based byte column within that line. {{.Missing}}
// reports 1:2, where the dot sits, and "a\nb {{.Nope}}" reports 2:4. A template call reports the
// offset of its quoted name, 11 in {{template "missing"}}.
const Case kExecErrors[] = {
    {"unknown field", "{{.Missing}}",
     "template: t:1:2: executing \"t\" at <.Missing>: can't evaluate field Missing in type main.T"},
    {"field of string", "{{.X.Y}}",
     "template: t:1:4: executing \"t\" at <.X.Y>: can't evaluate field Y in type string"},
    {"field on later line", "a\nb {{.Nope}}",
     "template: t:2:4: executing \"t\" at <.Nope>: can't evaluate field Nope in type main.T"},
    {"field with arguments", "{{.X 1}}",
     "template: t:1:2: executing \"t\" at <.X>: X has arguments but cannot be invoked as function"},
    {"map key with arguments", "{{.MSI.one 1}}",
     "template: t:1:6: executing \"t\" at <.MSI.one>: one is not a method but has arguments"},
    {"index out of range", "{{index .SI 5}}",
     "template: t:1:2: executing \"t\" at <index .SI 5>: error calling index: index out of range: 5"},
    {"index at length", "{{index .SI 3}}",
     "template: t:1:2: executing \"t\" at <index .SI 3>: error calling index: reflect: slice index "
     "out of range"},
    {"index with string", "{{index .SI \"a\"}}",
     "template: t:1:2: executing \"t\" at <index .SI \"a\">: error calling index: cannot index "
     "slice/array with type string"},
    {"index of int", "{{index .I 1}}",
     "template: t:1:2: executing \"t\" at <index .I 1>: error calling index: can't index item of "
     "type int"},
    {"slice bounds", "{{slice .SI 2 1}}",
     "template: t:1:2: executing \"t\" at <slice .SI 2 1>: error calling slice: invalid slice "
     "index: 2 > 1"},
    {"slice beyond the end of the list", "{{slice (slice .SI 0 1) 0 4}}",
     "template: t:1:2: executing \"t\" at <slice (slice .SI 0 1) 0 4>: error calling slice: index "
     "out of range: 4"},
    {"three-index slice ends the room", "{{slice (slice .SI 0 1 1) 0 2}}",
     "template: t:1:2: executing \"t\" at <slice (slice .SI 0 1 1) 0 2>: error calling slice: "
     "index out of range: 2"},
    {"index stops at the length of a slice", "{{index (slice .SI 0 1) 1}}",
     "template: t:1:2: executing \"t\" at <index (slice .SI 0 1) 1>: error calling index: reflect: "
     "slice index out of range"},
    {"len of int", "{{len 3}}",
     "template: t:1:2: executing \"t\" at <len 3>: error calling len: len of type int"},
    {"len of nothing", "{{len .MSI.missing}}",
     "template: t:1:2: executing \"t\" at <len .MSI.missing>: error calling len: reflect: call of "
     "reflect.Value.Type on zero Value"},
    {"lt of list", "{{lt .SI 1}}",
     "template: t:1:2: executing \"t\" at <lt .SI 1>: error calling lt: invalid type for "
     "comparison"},
    {"eq of different types", "{{eq .I \"x\"}}",
     "template: t:1:2: executing \"t\" at <eq .I \"x\">: error calling eq: incompatible types for "
     "comparison: int and string"},
    {"eq of float and int", "{{eq 1.0 1}}",
     "template: t:1:2: executing \"t\" at <eq 1.0 1>: error calling eq: incompatible types for "
     "comparison: float64 and int"},
    {"eq of lists", "{{eq .SS .SS}}",
     "template: t:1:2: executing \"t\" at <eq .SS .SS>: error calling eq: non-comparable type "
     "[a b]: []string"},
    {"eq of list and map", "{{eq .SS .MSB}}",
     "template: t:1:2: executing \"t\" at <eq .SS .MSB>: error calling eq: non-comparable types "
     "[a b]: []string, map[string]bool: map[off:false on:true]"},
    {"eq with one argument", "{{eq 1}}",
     "template: t:1:2: executing \"t\" at <eq 1>: error calling eq: missing argument for "
     "comparison"},
    {"not without argument", "{{not}}",
     "template: t:1:2: executing \"t\" at <not>: wrong number of args for not: want 1 got 0"},
    {"index without argument", "{{index}}",
     "template: t:1:2: executing \"t\" at <index>: wrong number of args for index: want at least 1 "
     "got 0"},
    {"printf of a number", "{{printf 3}}",
     "template: t:1:9: executing \"t\" at <3>: expected string; found 3"},
    {"printf of an int field", "{{printf .I}}",
     "template: t:1:9: executing \"t\" at <.I>: wrong type for value; expected string; got int"},
    {"printf of nil", "{{printf nil}}",
     "template: t:1:9: executing \"t\" at <nil>: cannot assign nil to string"},
    {"nil command", "{{nil}}", "template: t:1:2: executing \"t\" at <nil>: nil is not a command"},
    {"argument to variable", "{{$x := 1}}{{$x 2}}",
     "template: t:1:13: executing \"t\" at <$x>: can't give argument to non-function $x"},
    {"range over int", "{{range .I}}{{end}}",
     "template: t:1:8: executing \"t\" at <.I>: range can't iterate over 17"},
    {"template not defined", "{{template \"missing\"}}",
     "template: t:1:11: executing \"t\" at <{{template \"missing\"}}>: template \"missing\" not "
     "defined"},
    {"error inside a defined template", "{{define \"d\"}}{{.Nope}}{{end}}{{template \"d\" .}}",
     "template: t:1:16: executing \"d\" at <.Nope>: can't evaluate field Nope in type main.T"},
    {"call of a value", "{{call .X}}",
     "template: t:1:2: executing \"t\" at <call .X>: error calling call: non-function .X of type "
     "string"},
    {"runaway recursion", "{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
     "template: t:1:25: executing \"r\" at <{{template \"r\" .}}>: exceeded maximum template depth "
     "(1000)"},
};

// Same naming rule as the ExecTest suite. Both suites are instantiated under the prefix Go, which
// is legal because their fixture classes differ.
INSTANTIATE_TEST_SUITE_P(Go, ExecErrorTest, ::testing::ValuesIn(kExecErrors),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// The cases where a differential run against Go's own engine (the same
// templates and data) found the output differing, each reachable from a
// configuration template with the agent's data.
TEST(GoParityTest, PrintsWhatGoPrints) {
  // A single string list is enough data, because most of these cases use only constants and
  // printf. The list tests how printf reports a bad verb and how far slice may grow.
  const Value data = Value::Struct(
      "dravikfile.Data", {{"RemoteHosts", Value::StringList({"1.1.1.1", "9.9.9.9"})}});
  // Unnamed local struct: these cases are not parameterized, so a plain loop over them suffices.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      // '+' asks %q for ASCII only.
      {R"({{printf "%+q" "é"}})", R"("\u00e9")"},
      {R"({{printf "%+q" 233}})", R"('\u00e9')"},
      // Leading zeros are not significant digits.
      {R"({{printf "%#g" 0.5}})", "0.500000"},
      // A '.' that ends the format is the verb.
      {R"({{printf "%5."}})", "%!.(MISSING)"},
      {R"({{printf "%-." 1}})", "%!.(int=1)"},
      // A surrogate is no character: U+FFFD.
      {R"({{printf "%q" 0xD800}})", "'\uFFFD'"},
      // A wrong verb on a list reports the whole list.
      {R"({{printf "%w" .RemoteHosts}})", "%!w([]string=[1.1.1.1 9.9.9.9])"},
      // Slice bounds go up to the capacity.
      {R"({{slice (slice .RemoteHosts 0 1) 0 2}})", "[1.1.1.1 9.9.9.9]"},
      // U+061C, the Arabic letter mark, is a format character: not printable.
      {R"({{printf "%q" "\u061c"}})", R"("\u061c")"},
      {R"({{js "\u061c"}})", R"(\u061C)"},
      {R"({{printf "%#U" 0x61c}})", "U+061C"},
  };
  // EXPECT rather than ASSERT, so every differing case is reported in one run.
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

TEST(TemplateTest, ExecutesRepeatedlyAndKeepsNoState) {
  // Declares a variable and ranges, so any leftover variable or loop state from the first run
  // would change the second run's output.
  auto t = Template::Parse("t", "{{$x := .X}}{{$x}}{{range .SI}}{{.}}{{end}}");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t->Execute(TestData()), "x345");
  EXPECT_EQ(*t->Execute(TestData()), "x345");
  // The copy must render the same as the original, so a copied Template can execute on its own.
  Template copy = *t;
  EXPECT_EQ(*copy.Execute(TestData()), "x345");
}

// Open control structures count with the template calls: ten nested ifs
// around a recursive call stop with an error instead of overflowing the
// stack.
TEST(TemplateTest, NestingInsideRecursionStopsWithAnError) {
  std::string body;
  // Each pass wraps the whole body, so after ten passes it is ten "{{if 1}}" openings followed by
  // ten "{{end}}"s.
  for (int i = 0; i < 10; ++i) body = "{{if 1}}" + body + "{{end}}";
  // "{{if 1}}" is 8 bytes, so offset 80 falls right after the tenth opening and puts the with,
  // range and recursive call inside all ten ifs.
  body.insert(10 * std::string("{{if 1}}").size(), "{{with .}}{{range .SI}}{{end}}{{template \"r\" .}}{{end}}");
  auto t = Template::Parse("t", "{{define \"r\"}}" + body + "{{end}}{{template \"r\" .}}");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  auto out = t->Execute(TestData());
  ASSERT_FALSE(out.has_value());
  // Column 43 is the 1 of the fourth {{if 1}}: 14 bytes of {{define "r"}}, plus 3 × 8, plus 5. The
  // depth error therefore comes from an if node, not from the template call.
  EXPECT_EQ(out.error().message(), "template: t:1:43: executing \"r\" at <1>: exceeded maximum template depth (1000)");
}

TEST(TemplateTest, NilDataPrintsNoValue) {
  // Both the dot itself and a field of it are evaluated on data of no kind.
  auto t = Template::Parse("t", "{{.}}{{.X}}");
  ASSERT_TRUE(t.has_value());
  // A default Value prints <no value>, and a field of it prints the same instead of giving the
  // "can't evaluate field" error that a struct gives.
  EXPECT_EQ(*t->Execute(Value()), "<no value><no value>");
}

}  // namespace
}  // namespace vntl::gotmpl
