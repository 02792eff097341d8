// Alerts, the uninstall confirmation, the helper search and the
// administrator run, against the simulated Mac's AppleScript runner,
// codesign and shell.
#include "platformset/darwin_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platformset/test_darwin.h"

namespace vntl::platformset {
namespace {

using testing::SimulatedMac;
using Desktop = SimulatedMac::Desktop;
using ShownAlert = SimulatedMac::ShownAlert;

// This text must match the dialog's message character for character, because the confirmation test
// compares the whole script.
constexpr char kUninstallMessage[] =
    "This removes the app, DNS service, login item, and privileged helper. Your settings in Application Support are "
    "kept unless you delete them manually.";

// Models a user pressing `button`. An empty button stands for a dismissed alert.
Desktop Clicking(std::string button) {
  Desktop d;
  d.button = std::move(button);
  return d;
}

// With no graphical session, the AppleScript run fails even though the button is Uninstall. This
// shows that the session, not the click, decides the outcome.
Desktop WithoutSession() {
  Desktop d = Clicking("Uninstall");
  d.session = false;
  return d;
}

// The administrator password prompt is refused, so the helper never runs.
Desktop RefusingPassword() {
  Desktop d;
  d.adminApproves = false;
  return d;
}

class DarwinDialogsTest : public ::testing::Test {
 protected:
  // An empty BundleRoot counts as not found, as the two-candidate expectation in the helper search
  // shows.
  DarwinDialogs Dialogs(const brand::BundleRoot& bundle = {}) const { return DarwinDialogs(tools, bundle); }

  SimulatedMac mac;
  platform::DarwinTools tools = SimulatedDarwinTools(mac);
};

TEST_F(DarwinDialogsTest, AlertShowsAnInformationalAlertAndIgnoresFailures) {
  // The message holds quotes, a newline and a backslash, to check that each one is escaped in the
  // script.
  Dialogs().Alert("Uninstall failed", "exit \"status\" 1\nsee \\log");
  const std::string script =
      R"(display alert "Uninstall failed" message "exit \"status\" 1\nsee \\log" as informational)";
  EXPECT_EQ(alertScript("Uninstall failed", "exit \"status\" 1\nsee \\log"), script);
  EXPECT_EQ(mac.Calls(), (std::vector<SimulatedMac::Call>{{"osascript", "-e", script}}));
  EXPECT_EQ(mac.Alerts(),
            (std::vector<ShownAlert>{{"Uninstall failed", "exit \"status\" 1\nsee \\log", "informational", {}}}));

  // Failures are silent. With no session or a missing AppleScript tool, Alert returns normally and
  // no alert is recorded, so the count stays at 1.
  mac.SetDesktop(WithoutSession());
  Dialogs().Alert("No one", "is looking");
  platform::DarwinTools missing = tools;
  missing.appleScript = mac.root() + "/usr/bin/no-osascript";
  DarwinDialogs(missing, {}).Alert("No", "runner");
  EXPECT_EQ(mac.Alerts().size(), 1u);
}

TEST_F(DarwinDialogsTest, ConfirmationIsTrueOnlyForUninstall) {
  struct Case {
    std::string name;
    Desktop desktop;
    bool want;
  } cases[] = {
      {"uninstall clicked", Clicking("Uninstall"), true},
      {"cancel clicked", Clicking("Cancel"), false},
      {"dismissed: the default button", Clicking(""), false},
      {"no graphical session", WithoutSession(), false},
  };
  for (const Case& c : cases) {
    mac.SetDesktop(c.desktop);
    EXPECT_EQ(Dialogs().ConfirmUninstall("Vantrel"), c.want) << c.name;
  }
  // A missing AppleScript tool makes the run fail, and ConfirmUninstall turns that into false
  // rather than an error.
  platform::DarwinTools missing = tools;
  missing.appleScript = mac.root() + "/usr/bin/no-osascript";
  EXPECT_FALSE(DarwinDialogs(missing, {}).ConfirmUninstall("Vantrel"));
}

TEST_F(DarwinDialogsTest, ConfirmationTextsAndScript) {
  mac.SetDesktop(Clicking("Cancel"));
  // The empty name falls back to the default title. The quotes in the second name survive into the
  // shown title.
  Dialogs().ConfirmUninstall("");
  Dialogs().ConfirmUninstall("Acme \"Fast\" DNS");
  const ShownAlert want = {"Uninstall Vantrel", kUninstallMessage, "warning", {"Cancel", "Uninstall"}};
  ASSERT_EQ(mac.Alerts().size(), 2u);
  EXPECT_EQ(mac.Alerts()[0], want);
  EXPECT_EQ(mac.Alerts()[1].title, "Uninstall Acme \"Fast\" DNS");
  // Only the first call is checked in full: the script, then a second -e that makes the run print
  // the clicked button's name.
  EXPECT_EQ(mac.Calls()[0],
            (SimulatedMac::Call{"osascript", "-e",
                                std::string(R"(display alert "Uninstall Vantrel" message ")") + kUninstallMessage +
                                    R"(" as warning buttons {"Cancel", "Uninstall"} default button "Cancel")",
                                "-e", "button returned of result"}));
}

// The helper search over a simulated installation: the installed
// executables folder, the installed app bundle and a bundle the agent runs
// from elsewhere.
class HelperSearchTest : public DarwinDialogsTest {
 protected:
  std::string Installed() const { return tools.installedExecutables + "/vntl-uninstall-helper"; }
  std::string InAppBundle() const { return tools.installedAppBundle + "/Contents/MacOS/vntl-uninstall-helper"; }
  std::string InRunningBundle() const { return running.path + "/Contents/MacOS/vntl-uninstall-helper"; }

  // Turns the absolute path into one relative to the simulated root by stripping the root and its
  // slash, writes an executable script there, and returns the full path.
  std::string Place(const std::string& path) const {
    return mac.dir().WriteFile(path.substr(mac.dir().path().size() + 1), "#!/bin/sh\n", 0755);
  }
  // Creates the parent folder, then places at `path` a link to `target`.
  std::string LinkTo(const std::string& target, const std::string& path) const {
    common::MkdirAll(path.substr(0, path.rfind('/')), 0755);
    return mac.dir().Symlink(target, path.substr(mac.dir().path().size() + 1));
  }

  // This bundle lies outside both installed roots, so a helper inside it passes the root check
  // only through a link into a root.
  const brand::BundleRoot running = {mac.dir().MakeDir("Downloads/Vantrel.app"), true};
};

TEST_F(HelperSearchTest, FirstCandidateThatPassesEveryCheck) {
  // The running bundle's candidate appears only when the bundle is found, and then always second.
  EXPECT_EQ(uninstallHelperCandidates(tools, running),
            (std::vector<std::string>{Installed(), InRunningBundle(), InAppBundle()}));
  EXPECT_EQ(uninstallHelperCandidates(tools, {}), (std::vector<std::string>{Installed(), InAppBundle()}));

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> want;
  } cases[] = {
      {"nowhere", [] {}, std::nullopt},
      {"installed", [&] { Place(Installed()); }, Installed()},
      {"installed and in the app bundle", [&] {
         Place(Installed());
         Place(InAppBundle());
       }, Installed()},
      {"a folder by that name is skipped",
       [&] {
         // A folder at the first candidate exists but is not an executable file, so the search
         // falls through to the app bundle.
         mac.dir().MakeDir(Installed().substr(mac.dir().path().size() + 1));
         Place(InAppBundle());
       },
       InAppBundle()},
      {"a signature failure moves on",
       [&] {
         // The installed helper exists but fails codesign, so the app bundle copy is returned
         // instead.
         mac.SetCodesignFails(Place(Installed()));
         Place(InAppBundle());
       }, InAppBundle()},
      {"the running bundle lies outside both roots", [&] { Place(InRunningBundle()); }, std::nullopt},
      {"a link out of the roots is refused, the next one unsigned",
       [&] {
         // The installed path links to a file outside the roots and fails the root check. The app
         // bundle copy exists but fails codesign, so nothing is found.
         LinkTo(Place(mac.dir().Path("elsewhere/helper")), Installed());
         mac.SetCodesignFails(Place(InAppBundle()));
       },
       std::nullopt},
      {"the running bundle's link into a root is returned as built",
       [&] { LinkTo(Place(tools.installedAppBundle + "/Contents/Resources/helper"), InRunningBundle()); },
       InRunningBundle()},
      {"unsigned everywhere",
       [&] {
         mac.SetCodesignFails(Place(Installed()));
         mac.SetCodesignFails(Place(InAppBundle()));
       }, std::nullopt},
  };
  for (const Case& c : cases) {
    // Every case starts from an empty installation: the installed folders, the running bundle's
    // contents and any codesign failures are cleared before arranging.
    std::filesystem::remove_all(mac.root() + "/usr/local");
    std::filesystem::remove_all(mac.root() + "/Applications");
    std::filesystem::remove_all(running.path + "/Contents");
    mac.Update([](SimulatedMac::State& s) { s.codesignFailures.clear(); });
    c.arrange();
    EXPECT_EQ(Dialogs(running).LocateUninstallHelper(), c.want) << c.name;
  }
}

TEST_F(HelperSearchTest, CodesignChecksTheCandidateAsBuilt) {
  std::string helper = Place(Installed());
  mac.ClearCalls();
  EXPECT_EQ(Dialogs().LocateUninstallHelper(), helper);
  // codesign gets the candidate path as built, not a link-resolved one, with --verify --strict
  // --deep.
  EXPECT_EQ(mac.Calls(), (std::vector<SimulatedMac::Call>{{"codesign", "--verify", "--strict", "--deep", helper}}));
}

TEST_F(DarwinDialogsTest, ShellQuoting) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"},
      {"/usr/local/bin/vntl-uninstall-helper", "'/usr/local/bin/vntl-uninstall-helper'"},
      {"/a b/it's", R"('/a b/it'\''s')"},
      {"''", R"(''\'''\''')"},
  };
  // Two adjacent quotes each expand to '\'' inside the outer quotes.
  for (const Case& c : cases) EXPECT_EQ(shellQuote(c.in), c.want) << c.in;
  // The shell quote's backslash appears doubled and the double quotes escaped, because
  // AppleScriptString escapes the already shell-quoted text once more.
  EXPECT_EQ(administratorStatement("/x/it's \"q\""),
            R"(do shell script "'/x/it'\\''s \"q\"'" with administrator privileges)");
}

// A helper whose path holds shell syntax runs that file and nothing else.
TEST_F(DarwinDialogsTest, HelperRunsAsOneWordWithAdministratorRights) {
  // The folder names hold spaces, quotes, command substitution, separators, a backslash, a newline
  // and glob characters. Each path must still reach the shell as one word.
  const std::string folders[] = {
      "with space", "it's", "$(echo INJECTED)", "`echo INJECTED`", "a;echo INJECTED;b", "x\"; echo INJECTED; \"y",
      "back\\slash", "line\nbreak", "* ?",
  };
  for (const std::string& folder : folders) {
    std::string helper =
        mac.dir().WriteFile("helpers/" + folder + "/vntl-uninstall-helper", "#!/bin/sh\necho \"ran $0\"\n", 0755);
    mac.ClearCalls();
    platform::RunResult r = Dialogs().RunUninstallHelper(helper);
    EXPECT_TRUE(r.ok()) << folder << ": " << r.out;
    // The runner hands output back with carriage returns for line feeds.
    std::string printed = helper;
    std::replace(printed.begin(), printed.end(), '\n', '\r');
    // The script echoes its own $0, so the output proves that exactly this file ran, with its path
    // unexpanded.
    EXPECT_EQ(r.out, "ran " + printed + "\n") << folder;
    EXPECT_EQ(mac.Calls(), (std::vector<SimulatedMac::Call>{{"osascript", "-e", administratorStatement(helper)}}))
        << folder;
  }
}

TEST_F(DarwinDialogsTest, HelperFailuresComeBackAsTheRunnerPrintsThem) {
  std::string marker = mac.dir().Path("helper-ran");
  std::string helper = mac.dir().WriteFile(
      "bin/vntl-uninstall-helper", "#!/bin/sh\ntouch " + marker + "\necho removing\necho \"no root\" >&2\nexit 1\n",
      0755);
  // AppleScript error text starts with the character range of the failing statement, which here
  // spans the whole script.
  const std::string range = "0:" + std::to_string(administratorStatement(helper).size());
  struct Case {
    std::string name;
    Desktop desktop;
    std::string out;
    bool ran;
  } cases[] = {
      {"helper fails", {}, range + ": execution error: no root (1)\n", true},
      {"password prompt cancelled", RefusingPassword(), range + ": execution error: User canceled. (-128)\n",
       false},
      {"no graphical session", WithoutSession(),
       range + ": execution error: No user interaction allowed. (-1713)\n", false},
  };
  for (const Case& c : cases) {
    ::unlink(marker.c_str());
    mac.SetDesktop(c.desktop);
    platform::RunResult r = Dialogs().RunUninstallHelper(helper);
    EXPECT_FALSE(r.ok()) << c.name;
    // All three failures report the same exit status, so only the output tells them apart.
    EXPECT_EQ(r.status.error().message(), "exit status 1") << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(common::Exists(marker), c.ran) << c.name;
  }
}

}  // namespace
}  // namespace vntl::platformset
