#include "cmd/vntlctl/vntlctl.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/error.h"
#include "common/quote.h"
#include "flags/flags.h"
#include "layout/layout.h"
#include "control/client.h"
#include "control/socket.h"
#include "toolkit/menu_text.h"
#include "version/version.h"

namespace vntl::vntlctl {

namespace {

struct Command {
  bool click = false;
  std::string path;  // the entry to click
};

// Said by -help before the usage.
constexpr const char* kDescription =
    "vntlctl shows your running Vantrel agent's status-bar menu and clicks its entries,\n"
    "for machines without a panel and for scripts. It talks only to the agent of the\n"
    "user who runs it, over the agent's control socket.\n";

std::string usage(const std::string& program, const flags::FlagSet& flags) {
  return fmt::format(
      "Usage: {0} [-socket PATH] [menu | click ENTRY]\n"
      "\n"
      "  menu    print the agent's status-bar menu (the default)\n"
      "  click   click the entry named by the titles on its way, joined by \"/\":\n"
      "          {0} click \"Disable VNTL/15 minutes\"\n"
      "\n"
      "Flags:\n{1}",
      program, flags.Defaults());
}

Result<Command> parseCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "menu") {
    if (args.size() > 1) return Fail("menu takes no arguments");
    return Command{};
  }
  if (args[0] != "click") return Fail("unknown command " + common::Quote(args[0]));
  if (args.size() != 2 || args[1].empty()) return Fail("click takes one entry path (quote it when it holds spaces)");
  return Command{true, args[1]};
}

Result<control::ControlClient> connect(const std::string& socket, common::OS os) {
  if (!socket.empty()) return control::ConnectToAgent({socket});
  std::vector<std::string> candidates = DefaultSockets(os);
  if (candidates.empty()) {
    return Fail(os == common::OS::kDarwin
                    ? "no agent is running: HOME is unset or relative; name the socket with -socket"
                    : "no agent is running: XDG_RUNTIME_DIR, XDG_STATE_HOME and HOME are unset or relative; name "
                      "the socket with -socket");
  }
  return control::ConnectToAgent(candidates);
}

int printMenu(control::ControlClient& client, FILE* out, FILE* err) {
  Result<toolkit::MenuView> menu = client.Menu();
  if (!menu) {
    fmt::print(err, "vntlctl: {}\n", menu.error());
    return 1;
  }
  fmt::print(out, "{}", toolkit::FormatMenu(*menu));
  return 0;
}

// The about text is the About entry's tooltip; in a terminal the click
// shows it here as well.
void printAbout(control::ControlClient& client, const std::string& path, FILE* out) {
  if (!path.starts_with("About")) return;
  Result<toolkit::MenuView> menu = client.Menu();
  if (!menu) return;
  for (const toolkit::ItemView& item : menu->items) {
    if (item.title.starts_with("About") && !item.tooltip.empty()) {
      fmt::print(out, "{}\n", item.tooltip);
      return;
    }
  }
}

int click(control::ControlClient& client, const std::string& path, FILE* out, FILE* err) {
  Result<control::ControlReply> reply = client.Click(path);
  if (!reply) {
    fmt::print(err, "vntlctl: {}\n", reply.error());
    return 1;
  }
  if (reply->status != control::ControlStatus::kClicked) {
    fmt::print(err, "vntlctl: {}\n", reply->message);
    return 1;
  }
  fmt::print(out, "clicked {}\n", common::Quote(path));
  printAbout(client, path, out);
  return 0;
}

}  // namespace

std::vector<std::string> DefaultSockets(common::OS os) {
  std::vector<std::string> paths;
  for (const std::string& dir : {layout::RuntimeRoot(os), layout::SupportRoot(os)}) {
    // A relative folder would name whatever the working folder holds, and
    // no agent serves its socket there.
    if (!dir.starts_with('/')) continue;
    std::string socket = control::ControlSocketPath(dir);
    if (std::find(paths.begin(), paths.end(), socket) == paths.end()) paths.push_back(std::move(socket));
  }
  return paths;
}

int Main(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err, common::OS os) {
  std::string socket;
  bool showVersion = false;
  flags::FlagSet flags(program);
  flags.String("socket", &socket,
               os == common::OS::kDarwin
                   ? "the agent's control socket (default: $HOME/Library/Application Support/Vantrel/control.sock)"
                   : "the agent's control socket (default: $XDG_RUNTIME_DIR/vantrel/control.sock, then "
                     "$XDG_STATE_HOME/vantrel/control.sock, where $XDG_STATE_HOME defaults to ~/.local/state)");
  flags.Bool("version", &showVersion, "print the version and exit");
  switch (flags.Parse(args)) {
    case flags::FlagSet::Outcome::kHelp:
      fmt::print(err, "{}\n{}", kDescription, usage(program, flags));
      return 0;
    case flags::FlagSet::Outcome::kError:
      fmt::print(err, "{}\n{}", flags.error(), usage(program, flags));
      return 2;
    case flags::FlagSet::Outcome::kOk:
      break;
  }
  if (showVersion) {
    fmt::print(out, "vntlctl {}\n", version::Agent());
    return 0;
  }
  Result<Command> command = parseCommand(flags.Args());
  if (!command) {
    fmt::print(err, "vntlctl: {}\n{}", command.error(), usage(program, flags));
    return 2;
  }
  Result<control::ControlClient> client = connect(socket, os);
  if (!client) {
    fmt::print(err, "vntlctl: {}\n", client.error());
    return 1;
  }
  return command->click ? click(*client, command->path, out, err) : printMenu(*client, out, err);
}

}  // namespace vntl::vntlctl
