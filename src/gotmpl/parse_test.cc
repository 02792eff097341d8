#include <string>

#include <gtest/gtest.h>

#include "gotmpl/parse.h"
#include "gotmpl/template.h"

namespace vntl::gotmpl {
namespace {

struct ErrorCase {
  const char* name;
  const char* text;
  const char* want;
};

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, FailsLikeGo) {
  auto t = Template::Parse("t", GetParam().text);
  ASSERT_FALSE(t.has_value()) << GetParam().text;
  EXPECT_EQ(t.error().message(), GetParam().want);
}

const ErrorCase kParseErrors[] = {
    {"unclosed action", "{{.X", "template: t:1: unclosed action"},
    {"unclosed action over lines", "{{.X\n\n", "template: t:3: unclosed action started at t:1"},
    {"unterminated if", "{{if .X}}", "template: t:1: unexpected EOF"},
    {"unterminated if on later line", "line1\n{{if .X}}\n", "template: t:3: unexpected EOF"},
    {"stray end", "{{end}}", "template: t:1: unexpected {{end}}"},
    {"stray else", "a\n{{else}}", "template: t:2: unexpected {{else}}"},
    {"unknown function", "{{foo 1}}", "template: t:1: function \"foo\" not defined"},
    {"undefined variable", "{{$x}}", "template: t:1: undefined variable \"$x\""},
    {"variable out of scope", "{{if true}}{{$x := 1}}{{end}}{{$x}}",
     "template: t:1: undefined variable \"$x\""},
    {"caller's variable in define", "{{$y := 1}}{{define \"d\"}}{{$y}}{{end}}",
     "template: t:1: undefined variable \"$y\""},
    {"empty action", "{{}}", "template: t:1: missing value for command"},
    {"empty if", "{{if}}{{end}}", "template: t:1: missing value for if"},
    {"break outside range", "{{break}}", "template: t:1: {{break}} outside {{range}}"},
    {"continue outside range", "{{continue}}", "template: t:1: {{continue}} outside {{range}}"},
    {"break in range else", "{{range .}}{{else}}{{break}}{{end}}",
     "template: t:1: {{break}} outside {{range}}"},
    {"break with argument", "{{range .}}{{break 1}}{{end}}",
     "template: t:1: unexpected \"1\" in {{break}}"},
    {"constant in later stage", "{{.X | 3}}",
     "template: t:1: non executable command in pipeline stage 2"},
    {"field of a constant", "{{\"a\".X}}", "template: t:1: unexpected . after term \"\\\"a\\\"\""},
    {"two elses", "{{range .}}{{else}}{{else}}{{end}}", "template: t:1: expected end; found {{else}}"},
    {"unclosed comment", "{{/* x }}", "template: t:1: unclosed comment"},
    {"comment before delimiter", "{{/* x */ }}", "template: t:1: comment ends before closing delimiter"},
    {"multiple definition", "{{define \"a\"}}x{{end}}{{define \"a\"}}y{{end}}",
     "template: t:1: template: multiple definition of template \"a\""},
    {"template name not a string", "{{template .X}}",
     "template: t:1: unexpected \".X\" in template clause"},
    {"define inside if", "{{if .}}{{define \"a\"}}{{end}}{{end}}",
     "template: t:1: unexpected <define> in command"},
    {"bad escape", "{{\"\\z\"}}", "template: t:1: invalid syntax"},
    {"long character constant", "{{'ab'}}", "template: t:1: malformed character constant: 'ab'"},
    {"bad number", "{{3k}}", "template: t:1: bad number syntax: \"3k\""},
    {"illegal number", "{{0x}}", "template: t:1: illegal number syntax: \"0x\""},
    {"integer overflow", "{{99999999999999999999}}",
     "template: t:1: integer overflow: \"99999999999999999999\""},
    {"complex constant", "{{1i}}", "template: t:1: complex constants are not supported"},
    {"bad character", "{{.X#}}", "template: t:1: bad character U+0023 '#'"},
    {"unrecognized character", "{{\x01}}", "template: t:1: unrecognized character in action: U+0001"},
    {"unclosed paren", "{{(.X}}", "template: t:1: unclosed left paren"},
    {"extra paren", "{{.X)}}", "template: t:1: unexpected right paren U+0029 ')'"},
    {"unterminated string", "{{\"abc}}", "template: t:1: unterminated quoted string"},
    {"too many range variables", "{{range $a, $b, $c := .}}{{end}}",
     "template: t:1: too many declarations in range"},
    {"two variables in with", "{{with $a, $b := .}}{{end}}",
     "template: t:1: too many declarations in with"},
    {"operand glued to a string", "{{.X \"abc\"x}}", "template: t:1: unexpected \"x\" in operand"},
    {"long token abbreviated", "{{define \"a\" \"abcdefghijklmnop\"}}{{end}}",
     "template: t:1: unexpected \"\\\"abcdefghi\"... in define clause"},
    {"else with in if", "{{if .}}{{else with .}}{{end}}{{end}}",
     "template: t:1: unexpected <with> in input"},
};

INSTANTIATE_TEST_SUITE_P(Go, ParseErrorTest, ::testing::ValuesIn(kParseErrors),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// Parsed templates print back in canonical form; execution errors quote
// actions this way.
TEST(ParseTest, NodesPrintBackAsSource) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"{{ .X  |  printf  \"%s\" }}", "{{.X | printf \"%s\"}}"},
      {"{{$x := (len .A).B}}", "{{$x := (len .A).B}}"},
      {"{{if .A}}a{{else}}b{{end}}", "{{if .A}}a{{else}}b{{end}}"},
      {"{{range $i, $e := .L}}{{$e}}{{end}}", "{{range $i, $e := .L}}{{$e}}{{end}}"},
      {"{{with .A}}{{.}}{{end}}", "{{with .A}}{{.}}{{end}}"},
      {"{{template \"x\" .}}", "{{template \"x\" .}}"},
      {"{{/* gone */}}text", "text"},
  };
  for (const auto& c : cases) {
    auto set = ParseTrees("t", c.text);
    ASSERT_TRUE(set.has_value()) << set.error().message();
    EXPECT_EQ((*set)->trees.at("t")->root->String(), c.want);
  }
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Nesting recurses in the parser; past the limit it is a parse error, not a
// stack overflow. Control structures and parentheses share one budget.
TEST(ParseTest, DeepNestingFailsWithAParseError) {
  const std::string ifs = Repeat("{{if 1}}", 1000) + Repeat("{{end}}", 1000);
  const struct {
    const char* name;
    std::string text;
    const char* want;  // "" parses
  } cases[] = {
      {"1000 ifs", ifs, ""},
      {"1001 ifs", "{{with 1}}" + ifs + "{{end}}", "template: t:1: max control nesting depth exceeded"},
      {"7000 ifs", Repeat("{{if 1}}", 7000), "template: t:1: max control nesting depth exceeded"},
      {"ranges on lines", Repeat("{{range .}}\n", 1001), "template: t:1001: max control nesting depth exceeded"},
      {"else-if chain", "{{if 0}}" + Repeat("{{else if 0}}", 1000) + "{{end}}",
       "template: t:1: max control nesting depth exceeded"},
      {"blocks", Repeat("{{block \"b\" .}}", 1001), "template: t:1: max control nesting depth exceeded"},
      {"parentheses inside ifs", Repeat("{{if 1}}", 500) + "{{" + Repeat("(", 501) + "1" + Repeat(")", 501) + "}}",
       "template: t:1: max expression depth exceeded"},
  };
  for (const auto& c : cases) {
    auto t = Template::Parse("t", c.text);
    if (*c.want == '\0') {
      EXPECT_TRUE(t.has_value()) << c.name << ": " << t.error().message();
    } else {
      ASSERT_FALSE(t.has_value()) << c.name;
      EXPECT_EQ(t.error().message(), c.want) << c.name;
    }
  }
}

TEST(ParseTest, DefinitionsAndBlocksJoinTheSet) {
  auto set = ParseTrees("main", "{{define \"a\"}}A{{end}}{{block \"b\" .}}B{{end}}");
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ((*set)->trees.size(), 3u);
  EXPECT_EQ((*set)->trees.at("a")->root->String(), "A");
  EXPECT_EQ((*set)->trees.at("b")->root->String(), "B");
  EXPECT_EQ((*set)->trees.at("main")->root->String(), "{{template \"b\" .}}");
}

}  // namespace
}  // namespace vntl::gotmpl
