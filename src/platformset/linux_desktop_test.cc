// The Linux login item, opener and dialogs against fake desktop programs in
// a temporary folder: each fake records its command line and exits with
// the status its test chose.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platformset/linux_dialogs.h"
#include "platformset/linux_login_item.h"
#include "platformset/linux_opener.h"
#include "testing/temp_dir.h"

namespace vntl::platformset {
namespace {

// Each test gets a fresh temporary folder whose bin folder is the only usable entry on the search
// path.
class LinuxDesktopTest : public ::testing::Test {
 protected:
  LinuxDesktopTest() : bin_(tmp_.MakeDir("bin")) {
    // The search path mixes a relative entry, a folder that is never created and bin, so Find must
    // pass over the first two before it reaches the fakes.
    tools_.searchPath = "relative:" + tmp_.Path("empty") + ":" + bin_;
    // The elevation tool lives in bin, so a test makes it exist only by writing a fake pkexec
    // there.
    tools_.elevate = bin_ + "/pkexec";
    // The two install folders, searched in this order when the uninstall helper is located.
    tools_.installedExecutables = {tmp_.Path("usr/lib/vantrel"), tmp_.Path("usr/local/lib/vantrel")};
    tools_.runner = platform::DefaultRunner();
    // Started programs are waited for here, so their records are complete.
    tools_.start = [](const std::vector<std::string>& argv) -> Result<void> {
      // Run waits for the program to exit, so a fake's non-zero exit becomes a failed start here.
      platform::RunResult r = platform::Run(argv, platform::RunOptions::Silent());
      if (!r.ok()) return Fail(r.status.error());
      return {};
    };
  }

  // A fake program that writes its arguments, one a line, to <name>.argv.
  void Fake(const std::string& name, int exitCode = 0) {
    // The script prints each argument on its own line, so argument boundaries show in the record;
    // with no arguments printf still prints one newline, and a bare call therefore records "\n".
    tmp_.WriteFile("bin/" + name,
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + tmp_.Path(name + ".argv") + "\"\nexit " +
                       std::to_string(exitCode) + "\n",
                   0755);
  }
  std::string Recorded(const std::string& name) { return common::ReadFile(tmp_.Path(name + ".argv")).value_or("<none>"); }

  testing::TempDir tmp_;
  std::string bin_;
  platform::LinuxTools tools_;
};

TEST_F(LinuxDesktopTest, FindToolRunsNothingFromRelativeFolders) {
  Fake("zenity");
  // A file without the execute bit must not be found.
  tmp_.WriteFile("bin/plain", "", 0644);
  EXPECT_EQ(tools_.Find("zenity"), bin_ + "/zenity");
  // An absolute name that points at an executable comes back as it is.
  EXPECT_EQ(tools_.Find(bin_ + "/zenity"), bin_ + "/zenity");
  EXPECT_EQ(tools_.Find("plain"), "");  // not executable
  EXPECT_EQ(tools_.Find("kdialog"), "");
  // A relative search path entry yields nothing even when the tool is there relative to the
  // working folder.
  platform::LinuxTools relative;
  relative.searchPath = "bin";
  EXPECT_EQ(relative.Find("zenity"), "");  // nothing found relative to the working folder counts
}

TEST_F(LinuxDesktopTest, OpenerUsesXdgOpenAndTheFirstSettingsProgram) {
  LinuxOpener opener(tools_);
  // With no fakes yet, each opener fails with a message that names what is missing.
  EXPECT_EQ(opener.OpenFileURL("file:///h/help.html").error().message(), "xdg-open not found");
  EXPECT_EQ(opener.OpenWiFiSettings().error().message(), "no network settings program found");

  Fake("xdg-open");
  // The URL, space included, reaches xdg-open as one argument.
  ASSERT_TRUE(opener.OpenFileURL("file:///h/a b.html").has_value());
  EXPECT_EQ(Recorded("xdg-open"), "file:///h/a b.html\n");

  // nm-connection-editor is missing; GNOME's settings come next.
  Fake("gnome-control-center");
  Fake("systemsettings");
  // GNOME's settings win over systemsettings and are asked for the wifi page; systemsettings is
  // never run.
  ASSERT_TRUE(opener.OpenWiFiSettings().has_value());
  EXPECT_EQ(Recorded("gnome-control-center"), "wifi\n");
  EXPECT_EQ(Recorded("systemsettings"), "<none>");
  // Once nm-connection-editor exists it is preferred and run with no arguments, so its record is a
  // single empty line.
  Fake("nm-connection-editor");
  ASSERT_TRUE(opener.OpenWiFiSettings().has_value());
  EXPECT_EQ(Recorded("nm-connection-editor"), "\n");
}

TEST_F(LinuxDesktopTest, DialogsUseZenityThenKdialog) {
  // A title that looks like an option and carries markup checks that texts are never read as
  // options or as markup.
  const std::string title = "--title=<b>x</b>";
  Fake("kdialog", 0);
  LinuxDialogs dialogs(tools_);
  dialogs.Alert(title, "-m & more");
  // kdialog gets the title after --title and the message after --msgbox, each as its own argument.
  EXPECT_EQ(Recorded("kdialog"), "--title\n" + title + "\n--msgbox\n-m & more\n");
  // An empty display name falls back to the default name in the title; kdialog exits 0, so the
  // answer is yes.
  EXPECT_TRUE(dialogs.ConfirmUninstall(""));
  EXPECT_TRUE(Recorded("kdialog").starts_with("--title\nUninstall Vantrel\n--continue-label\nUninstall\n"
                                              "--warningcontinuecancel\nThis points the system DNS back"))
      << Recorded("kdialog");

  Fake("zenity", 1);  // zenity wins when both are there; 1 is "Cancel"
  dialogs.Alert(title, "m");
  EXPECT_EQ(Recorded("zenity"), "--info\n--no-markup\n--title=" + title + "\n--text=m\n");
  // zenity exits 1 here, which counts as Cancel and gives false.
  EXPECT_FALSE(dialogs.ConfirmUninstall("Vantrel Pro"));
  EXPECT_TRUE(Recorded("zenity").starts_with("--question\n--no-markup\n--title=Uninstall Vantrel Pro\n--text=This"))
      << Recorded("zenity");
  EXPECT_TRUE(Recorded("zenity").ends_with("\n--ok-label=Uninstall\n--cancel-label=Cancel\n"));
  Fake("zenity", 0);
  // The same dialog exiting 0 counts as confirmed.
  EXPECT_TRUE(dialogs.ConfirmUninstall("Vantrel Pro"));

  // About's text is started and left alone (the fixture's starter waits,
  // so the record is complete).
  dialogs.Inform("About Vantrel", "Version 1.14.4");
  EXPECT_EQ(Recorded("zenity"), "--info\n--no-markup\n--title=About Vantrel\n--text=Version 1.14.4\n");
}

// A desktop without zenity or kdialog still shows what the agent says: as a
// notification, or on standard error when notify-send is missing too.
TEST_F(LinuxDesktopTest, WithoutADialogProgramTheUserIsStillTold) {
  // The error stream is an in-memory stream, so what the dialogs print there can be compared
  // afterwards.
  char* text = nullptr;
  size_t size = 0;
  FILE* errors = open_memstream(&text, &size);
  LinuxDialogs dialogs(tools_, errors);
  Fake("notify-send");
  // The title begins with a dash yet follows "--", so notify-send reads it as text.
  dialogs.Alert("-About Vantrel", "Vantrel DNS accelerator");
  EXPECT_EQ(Recorded("notify-send"), "--app-name=Vantrel\n--icon=vantrel\n--\n-About Vantrel\nVantrel DNS accelerator\n");
  // Without a dialog program nobody can be asked, so the answer is no and the user is told what to
  // install.
  EXPECT_FALSE(dialogs.ConfirmUninstall("Vantrel"));
  EXPECT_EQ(Recorded("notify-send"),
            "--app-name=Vantrel\n--icon=vantrel\n--\nUninstall Vantrel\nUninstalling needs a dialog program to ask "
            "you first: install zenity (sudo apt install zenity) or kdialog, then choose Uninstall again.\n");

  // Inform falls back to the same notification when no dialog program exists.
  dialogs.Inform("About Vantrel", "Version 1.14.4");
  EXPECT_EQ(Recorded("notify-send"), "--app-name=Vantrel\n--icon=vantrel\n--\nAbout Vantrel\nVersion 1.14.4\n");

  // With notify-send gone too, each message goes to the error stream as "title: message".
  std::filesystem::remove(bin_ + "/notify-send");
  dialogs.Alert("Uninstall failed", "exit status 3");
  EXPECT_FALSE(dialogs.ConfirmUninstall(""));
  // Closing the stream makes text and size final before they are read.
  std::fclose(errors);
  EXPECT_EQ(std::string(text, size),
            "Uninstall failed: exit status 3\n"
            "Uninstall Vantrel: Uninstalling needs a dialog program to ask you first: install zenity (sudo apt install "
            "zenity) or kdialog, then choose Uninstall again.\n");
  // The buffer was allocated by open_memstream and must be freed by the caller.
  std::free(text);
}

TEST_F(LinuxDesktopTest, WithoutPkexecTheHelperIsNotRunAndTheFailureSaysWhatToInstall) {
  LinuxDialogs dialogs(tools_);
  const std::string helper = tmp_.WriteFile("usr/lib/vantrel/vntl-uninstall-helper", "#!/bin/sh\n", 0755);
  // No pkexec fake exists in bin, so the helper is not run and nothing is captured.
  platform::RunResult r = dialogs.RunUninstallHelper(helper);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status.error().message(),
            "uninstalling needs pkexec to ask for the administrator password: install it (sudo apt install pkexec) "
            "and try again");
}

TEST_F(LinuxDesktopTest, UninstallHelperIsFoundInTheInstallFoldersAndRunThroughPkexec) {
  LinuxDialogs dialogs(tools_);
  // Nothing is installed yet, so no helper is found.
  EXPECT_EQ(dialogs.LocateUninstallHelper(), std::nullopt);
  // A folder of that name and a link leading out of the install folders
  // are passed over.
  tmp_.MakeDir("usr/lib/vantrel/vntl-uninstall-helper");
  const std::string outside = tmp_.WriteFile("home/vntl-uninstall-helper", "#!/bin/sh\n", 0755);
  tmp_.MakeDir("usr/local/lib/vantrel");
  // A link that leads out of the install folders is refused even though its target is executable.
  tmp_.Symlink(outside, "usr/local/lib/vantrel/vntl-uninstall-helper");
  EXPECT_EQ(dialogs.LocateUninstallHelper(), std::nullopt);

  std::filesystem::remove(tmp_.Path("usr/local/lib/vantrel/vntl-uninstall-helper"));
  const std::string helper = tmp_.WriteFile("usr/local/lib/vantrel/vntl-uninstall-helper", "#!/bin/sh\n", 0755);
  // A regular executable in the second install folder is accepted.
  EXPECT_EQ(dialogs.LocateUninstallHelper(), helper);

  // The fake pkexec echoes its arguments, writes to standard error and exits 3.
  tmp_.WriteFile("bin/pkexec", "#!/bin/sh\necho \"as root: $*\"\necho oops >&2\nexit 3\n", 0755);
  platform::RunResult r = dialogs.RunUninstallHelper(helper);
  // Standard output and standard error come back combined in r.out, in the order they were
  // written.
  EXPECT_EQ(r.out, "as root: " + helper + "\noops\n");
  // A non-zero exit is reported as "exit status" followed by the code.
  EXPECT_EQ(r.status.error().message(), "exit status 3");
}

TEST_F(LinuxDesktopTest, LoginItemOnlyForAnInstalledAgent) {
  testing::ScopedEnv home("HOME", tmp_.Path("home").c_str());
  // An empty XDG_CONFIG_HOME is ignored, so the entry goes under HOME's .config folder.
  testing::ScopedEnv config("XDG_CONFIG_HOME", "");
  const std::string entry = tmp_.Path("home/.config/autostart/vantrel.desktop");
  const std::vector<std::string> roots = {tmp_.Path("usr/lib/vantrel")};

  // From a build folder: nothing.
  const std::string built = tmp_.WriteFile("build/dravik-agent", "x", 0755);
  // An agent outside the install roots writes no entry, yet Ensure still succeeds.
  ASSERT_TRUE(LinuxLoginItem(built, roots).Ensure().has_value());
  EXPECT_FALSE(common::Exists(entry));
  // Another program in the install folder: nothing either.
  const std::string other = tmp_.WriteFile("usr/lib/vantrel/vntlctl", "x", 0755);
  // Only the agent itself gets a login item, not other programs in the install folder.
  ASSERT_TRUE(LinuxLoginItem(other, roots).Ensure().has_value());
  EXPECT_FALSE(common::Exists(entry));

  const std::string agent = tmp_.WriteFile("usr/lib/vantrel/dravik-agent", "x", 0755);
  ASSERT_TRUE(LinuxLoginItem(agent, roots).Ensure().has_value());
  // TryExec holds the bare path, while Exec holds the quoted form that desktopExecArg produces.
  EXPECT_EQ(common::ReadFile(entry).value_or(""),
            "[Desktop Entry]\nType=Application\nName=Vantrel\nComment=DNS accelerator\nTryExec=" + agent +
                "\nExec=\"" + agent + "\"\nIcon=vantrel\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");

  // An unchanged entry is left alone; a stale one is refreshed.
  ASSERT_TRUE(common::WriteFile(entry, "\n" + autostartEntry(agent) + "\n", 0600).has_value());
  ASSERT_TRUE(LinuxLoginItem(agent, roots).Ensure().has_value());
  // Blank lines around an otherwise current entry do not make it stale, so the file is kept byte
  // for byte.
  EXPECT_EQ(common::ReadFile(entry).value_or(""), "\n" + autostartEntry(agent) + "\n");
  ASSERT_TRUE(common::WriteFile(entry, "[Desktop Entry]\nExec=/old\n", 0644).has_value());
  ASSERT_TRUE(LinuxLoginItem(agent, roots).Ensure().has_value());
  // An entry with different content is rewritten as exactly the fresh text.
  EXPECT_EQ(common::ReadFile(entry).value_or(""), autostartEntry(agent));

  // XDG_CONFIG_HOME, when absolute, holds the autostart folder.
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", tmp_.Path("cfg").c_str());
  ASSERT_TRUE(LinuxLoginItem(agent, roots).Ensure().has_value());
  // An absolute XDG_CONFIG_HOME replaces HOME's .config as the parent of the autostart folder.
  EXPECT_TRUE(common::Exists(tmp_.Path("cfg/autostart/vantrel.desktop")));
}

TEST(DesktopExecArgTest, QuotesForTheExecKey) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/usr/lib/vantrel/dravik-agent", "\"/usr/lib/vantrel/dravik-agent\""},
      {"/opt/my apps/agent", "\"/opt/my apps/agent\""},
      {"/o/100%/a", "\"/o/100%%/a\""},
      {"/o/$HOME/`x`/\"q\"", "\"/o/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"\""},
      {"/o/back\\slash", "\"/o/back\\\\\\\\slash\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecArg(c.path).value_or("<error>"), c.want) << c.path;
  // A newline cannot be written into a one-line key, so the path is refused with an error naming
  // it.
  EXPECT_EQ(desktopExecArg("/o/new\nline").error().message(),
            "login item: agent path \"/o/new\\nline\" cannot be written into a desktop entry");
}

}  // namespace
}  // namespace vntl::platformset
