// Runs the built vntlctl against a control server started by the test.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/vntlctl/vntlctl.h"
#include "common/path.h"
#include "platform/process.h"
#include "testing/temp_dir.h"
#include "control/server.h"
#include "testing/build_tree.h"
#include "toolkit/menu.h"

extern char** environ;

namespace vntl::vntlctl {
namespace {

// The program under test, in this build tree.
std::string VntlctlPath() { return testing::BuildTreePath(VNTLCTL); }

using control::ControlServer;
using toolkit::Item;
using toolkit::Menu;

// An agent's status item served from folder, with a click task on
// "Disable VNTL/15 minutes".
struct Agent {
  explicit Agent(const std::string& folder) {
    menu.SetTitle("VNTL");
    menu.SetTooltip("Vantrel — Paused");
    menu.SetIcon("png", "disabled");
    Item* pause = menu.AddItem("Disable VNTL", "Temporarily pause VNTL and use DHCP DNS");
    quarter = pause->AddSubItem("15 minutes", "Pause VNTL for 15 minutes");
    menu.AddItem("Re-Enable VNTL", "Resume VNTL DNS immediately")->Hide();
    menu.AddSeparator();
    menu.AddItem("Status: Paused — re-enables in 14m (DHCP DNS)", "Current agent status")->Disable();
    menu.AddCheckItem("Enable DNS", "Toggle local DNS service", false);
    about = menu.AddItem("About", "Vantrel DNS accelerator 1.14.4");
    menu.AddItem("Quit agent", "Stop tray control panel");
    task = std::jthread([this](std::stop_token stop) {
      while (quarter->clicks().Next(stop)) ++clicks;
    });
    aboutTask = std::jthread([this](std::stop_token stop) {
      while (about->clicks().Next(stop)) {
      }
    });
    while (!quarter->clicks().Waiting() || !about->clicks().Waiting()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto started = ControlServer::Start(menu, folder);
    EXPECT_TRUE(started.has_value()) << started.error().message();
    if (started) server = std::move(*started);
  }
  Menu menu;
  Item* quarter = nullptr;
  Item* about = nullptr;
  std::atomic<int> clicks{0};
  std::jthread task;
  std::jthread aboutTask;
  std::unique_ptr<ControlServer> server;
};

const char kShown[] =
    "Title: VNTL\n"
    "Tooltip: Vantrel — Paused\n"
    "Icon: disabled\n"
    "\n"
    "Disable VNTL\n"
    "    15 minutes\n"
    "Re-Enable VNTL  (hidden)\n"
    "----\n"
    "Status: Paused — re-enables in 14m (DHCP DNS)  (disabled)\n"
    "[ ] Enable DNS\n"
    "About\n"
    "Quit agent\n";

// The environment of this process with XDG_RUNTIME_DIR and HOME replaced
// (an empty value leaves the variable out).
std::vector<std::string> EnvWith(const std::string& runtime, const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (!entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("XDG_STATE_HOME=") && !entry.starts_with("HOME=")) {
      env.push_back(entry);
    }
  }
  if (!runtime.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime);
  if (!home.empty()) env.push_back("HOME=" + home);
  return env;
}

platform::RunResult Vntlctl(const std::vector<std::string>& args, std::vector<std::string> env = EnvWith("", "")) {
  std::vector<std::string> argv = {VntlctlPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunOptions options = platform::RunOptions::SeparateOutput();
  options.env = std::move(env);
  return platform::Run(argv, options);
}

TEST(VntlctlTest, PrintsTheMenuAndClicks) {
  vntl::testing::TempDir dir;
  Agent agent(dir.path());
  const std::string socket = dir.Path("control.sock");
  for (const auto& args : {std::vector<std::string>{"-socket", socket}, {"-socket=" + socket, "menu"}}) {
    platform::RunResult r = Vntlctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kShown);
    EXPECT_EQ(r.err, "");
  }
  platform::RunResult r = Vntlctl({"-socket", socket, "click", "Disable VNTL/15 minutes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "clicked \"Disable VNTL/15 minutes\"\n");
  while (agent.clicks.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // About shows its text here too.
  r = Vntlctl({"-socket", socket, "click", "About"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "clicked \"About\"\nVantrel DNS accelerator 1.14.4\n");
}

TEST(VntlctlTest, ClicksNotTakenEndWithStatusOne) {
  vntl::testing::TempDir dir;
  Agent agent(dir.path());
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {"Disable VNTL/2 hours", "vntlctl: no such entry: \"Disable VNTL/2 hours\"\n"},
      {"Re-Enable VNTL", "vntlctl: \"Re-Enable VNTL\" is hidden\n"},
      {"Status:", "vntlctl: \"Status:\" is disabled\n"},
      {"Quit agent", "vntlctl: \"Quit agent\" is busy with an earlier click; this click was discarded\n"},
  };
  for (const Case& c : cases) {
    platform::RunResult r = Vntlctl({"-socket", dir.Path("control.sock"), "click", c.path});
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(agent.clicks.load(), 0);
}

TEST(VntlctlTest, LooksInTheRuntimeFolderThenTheStateFolder) {
  vntl::testing::TempDir dir;
  const std::string runtime = dir.MakeDir("run");
  const std::string home = dir.MakeDir("home");
  const std::string inRuntime = runtime + "/vantrel/control.sock";
  const std::string inState = home + "/.local/state/vantrel/control.sock";

  // No macOS folder is named on Linux.
  platform::RunResult none = Vntlctl({}, EnvWith(runtime, home));
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vntlctl: no agent is running: connect " + inRuntime + ": no such file or directory; connect " +
                          inState + ": no such file or directory\n");
  {
    // A Linux agent without a runtime folder.
    Agent agent(common::Dir(inState));
    agent.menu.SetTitle("from the state folder");
    platform::RunResult r = Vntlctl({}, EnvWith(runtime, home));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Title: from the state folder\n")) << r.out;
  }
  Agent agent(common::Dir(inRuntime));
  agent.menu.SetTitle("from the runtime folder");
  platform::RunResult r = Vntlctl({}, EnvWith(runtime, home));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Title: from the runtime folder\n")) << r.out;

  platform::RunResult bare = Vntlctl({});
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_EQ(bare.err,
            "vntlctl: no agent is running: XDG_RUNTIME_DIR, XDG_STATE_HOME and HOME are unset or relative; name the "
            "socket with -socket\n");
  platform::RunResult named = Vntlctl({"-socket", dir.Path("none.sock")});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.err, "vntlctl: no agent is running: connect " + dir.Path("none.sock") + ": no such file or directory\n");
}

// The folders vntlctl looks in are the agent's: its runtime folder, then
// its support folder, each only when absolute.
TEST(VntlctlTest, DefaultSocketsAreTheAgentsFolders) {
  struct Case {
    common::OS os;
    const char* home;
    const char* state;
    const char* runtime;
    std::vector<std::string> want;
  } cases[] = {
      // A desktop login on Linux: the runtime folder, then the state folder
      // of an agent started without one.
      {common::OS::kLinux, "/home/pat", nullptr, "/run/user/1000",
       {"/run/user/1000/vantrel/control.sock", "/home/pat/.local/state/vantrel/control.sock"}},
      {common::OS::kLinux, "/home/pat", nullptr, nullptr, {"/home/pat/.local/state/vantrel/control.sock"}},
      {common::OS::kLinux, "/home/pat", "/var/st", "", {"/var/st/vantrel/control.sock"}},
      {common::OS::kLinux, nullptr, "/var/st", "/run/user/1000",
       {"/run/user/1000/vantrel/control.sock", "/var/st/vantrel/control.sock"}},
      // Relative values are no folders of the agent's.
      {common::OS::kLinux, "/home/pat", "st", "run", {"/home/pat/.local/state/vantrel/control.sock"}},
      {common::OS::kLinux, "home", nullptr, nullptr, {}},
      {common::OS::kLinux, nullptr, nullptr, nullptr, {}},
      // The simulated Mac: the support folder only, whatever XDG says.
      {common::OS::kDarwin, "/Users/pat", "/var/st", "/run/user/1000",
       {"/Users/pat/Library/Application Support/Vantrel/control.sock"}},
      {common::OS::kDarwin, nullptr, nullptr, "/run/user/1000", {}},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv home("HOME", c.home), state("XDG_STATE_HOME", c.state), run("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(DefaultSockets(c.os), c.want) << common::OSName(c.os) << " HOME=" << (c.home ? c.home : "(unset)")
                                            << " XDG_STATE_HOME=" << (c.state ? c.state : "(unset)")
                                            << " XDG_RUNTIME_DIR=" << (c.runtime ? c.runtime : "(unset)");
  }
  // With no folder to look in, the Mac names the one variable it reads.
  testing::ScopedEnv noHome("HOME", nullptr);
  char* text = nullptr;
  size_t len = 0;
  FILE* err = open_memstream(&text, &len);
  EXPECT_EQ(Main("vntlctl", {}, stdout, err, common::OS::kDarwin), 1);
  std::fclose(err);
  EXPECT_EQ(std::string(text, len),
            "vntlctl: no agent is running: HOME is unset or relative; name the socket with -socket\n");
  std::free(text);
}

// The usage text after "Usage: <program>", given the program's name.
std::string UsageAfter(const std::string& program) {
  return " [-socket PATH] [menu | click ENTRY]\n"
         "\n"
         "  menu    print the agent's status-bar menu (the default)\n"
         "  click   click the entry named by the titles on its way, joined by \"/\":\n"
         "          " +
         program +
         " click \"Disable VNTL/15 minutes\"\n"
         "\n"
         "Flags:\n"
         "  -socket string\n"
         "    \tthe agent's control socket (default: $XDG_RUNTIME_DIR/vantrel/control.sock, then "
         "$XDG_STATE_HOME/vantrel/control.sock, where $XDG_STATE_HOME defaults to ~/.local/state)\n"
         "  -version\n"
         "    \tprint the version and exit\n";
}

TEST(VntlctlTest, BadCommandLinesShowTheUsage) {
  const std::string usage = "Usage: " + VntlctlPath() + UsageAfter(VntlctlPath());
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"-verbose"}, "flag provided but not defined: -verbose\n"},
      {{"-socket"}, "flag needs an argument: -socket\n"},
      {{"frob"}, "vntlctl: unknown command \"frob\"\n"},
      {{"menu", "now"}, "vntlctl: menu takes no arguments\n"},
      {{"click"}, "vntlctl: click takes one entry path (quote it when it holds spaces)\n"},
      {{"click", "Disable", "VNTL/15 minutes"}, "vntlctl: click takes one entry path (quote it when it holds spaces)\n"},
      {{"click", ""}, "vntlctl: click takes one entry path (quote it when it holds spaces)\n"},
  };
  for (const Case& c : cases) {
    platform::RunResult r = Vntlctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.problem + usage);
  }
  for (const char* flag : {"-h", "--help"}) {
    platform::RunResult help = Vntlctl({flag});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err,
              "vntlctl shows your running Vantrel agent's status-bar menu and clicks its entries,\n"
              "for machines without a panel and for scripts. It talks only to the agent of the\n"
              "user who runs it, over the agent's control socket.\n\n" +
                  usage);
  }
  platform::RunResult version = Vntlctl({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vntlctl 1.14.4\n");
}

}  // namespace
}  // namespace vntl::vntlctl
