/*
 * Tests FlagSet through ParseArgs, which builds a fresh set for every case with a string flag
 * brand and a boolean flag dry-run, so no case sees another case's values. One table checks the
 * accepted flag forms and the arguments left over. Another table checks the help and error
 * outcomes with their exact messages. A third test checks the layout and ordering of the usage
 * text and the effect of Hide.
 */
#include "flags/flags.h"

#include <gtest/gtest.h>

namespace vntl::flags {
namespace {

// Gathers everything a caller can observe after one Parse.
struct Parsed {
  FlagSet::Outcome outcome;
  std::string brand;
  bool dry_run;
  std::string error;
  std::vector<std::string> rest;
};

Parsed ParseArgs(std::vector<std::string> args) {
  // Starts each field at the value an untouched flag keeps, so an unset flag shows up as "" or
  // false.
  Parsed p{FlagSet::Outcome::kOk, "", false, "", {}};
  FlagSet flags("agent");
  flags.String("brand", &p.brand, "path");
  flags.Bool("dry-run", &p.dry_run, "validate");
  p.outcome = flags.Parse(args);
  p.error = flags.error();
  p.rest = flags.Args();
  return p;
}

// Each case gives the flag values and leftover arguments that Parse must produce; the last three
// cases show that a plain word, "--" or a lone "-" each end the flags, and only "--" is consumed.
TEST(FlagsTest, AcceptsTheUsualForms) {
  using O = FlagSet::Outcome;
  struct Case {
    std::vector<std::string> args;
    std::string brand;
    bool dry_run;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "", false, {}},
      {{"-dry-run"}, "", true, {}},
      {{"--dry-run=true", "-brand", "b.yaml"}, "b.yaml", true, {}},
      {{"-brand=x=y", "-dry-run=false"}, "x=y", false, {}},
      {{"-brand="}, "", false, {}},
      {{"-dry-run", "false"}, "", true, {"false"}},  // a boolean never takes the next argument
      {{"extra", "-dry-run"}, "", false, {"extra", "-dry-run"}},
      {{"--", "-dry-run"}, "", false, {"-dry-run"}},
      {{"-", "-dry-run"}, "", false, {"-", "-dry-run"}},
  };
  for (const Case& c : cases) {
    Parsed p = ParseArgs(c.args);
    EXPECT_EQ(p.outcome, O::kOk);
    EXPECT_EQ(p.brand, c.brand);
    EXPECT_EQ(p.dry_run, c.dry_run);
    EXPECT_EQ(p.rest, c.rest);
  }
}

// The case "-dry-run -help" shows that help wins even after an earlier flag was applied, and that
// help sets no error text.
TEST(FlagsTest, ReportsProblemsAndHelp) {
  using O = FlagSet::Outcome;
  struct Case {
    std::vector<std::string> args;
    O outcome;
    std::string error;
  } cases[] = {
      {{"-h"}, O::kHelp, ""},
      {{"--help"}, O::kHelp, ""},
      {{"-dry-run", "-help"}, O::kHelp, ""},
      {{"-verbose"}, O::kError, "flag provided but not defined: -verbose"},
      {{"-brand"}, O::kError, "flag needs an argument: -brand"},
      {{"-dry-run=maybe"}, O::kError, "invalid boolean value \"maybe\" for -dry-run: parse error"},
      {{"---x"}, O::kError, "bad flag syntax: ---x"},
      {{"-=x"}, O::kError, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    Parsed p = ParseArgs(c.args);
    // args[0] identifies the failing case in the message.
    EXPECT_EQ(p.outcome, c.outcome) << c.args[0];
    EXPECT_EQ(p.error, c.error);
  }
}

// The flags are registered as x, brand, dry-run but listed in name order, and the program name is
// printed exactly as given.
TEST(FlagsTest, UsageListsFlagsInNameOrder) {
  std::string brand;
  bool dry = false, x = false;
  FlagSet flags("/usr/local/bin/dravik-agent");
  flags.Bool("x", &x, "short");
  flags.String("brand", &brand, "path to brand.yaml (default: platform path from install)");
  flags.Bool("dry-run", &dry, "validate config and print resolved paths, then exit");
  EXPECT_EQ(flags.Usage(),
            "Usage of /usr/local/bin/dravik-agent:\n"
            "  -brand string\n"
            "    \tpath to brand.yaml (default: platform path from install)\n"
            "  -dry-run\n"
            "    \tvalidate config and print resolved paths, then exit\n"
            "  -x\tshort\n");

  // A hidden flag is left out of the usage and still accepted.
  flags.Hide("brand");
  EXPECT_EQ(flags.Defaults(),
            "  -dry-run\n"
            "    \tvalidate config and print resolved paths, then exit\n"
            "  -x\tshort\n");
  // Parsing a hidden flag still sets its variable.
  EXPECT_EQ(flags.Parse({"-brand", "b.yaml"}), FlagSet::Outcome::kOk);
  EXPECT_EQ(brand, "b.yaml");
}

}  // namespace
}  // namespace vntl::flags
