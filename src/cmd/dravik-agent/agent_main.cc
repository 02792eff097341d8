#include "cmd/dravik-agent/agent_main.h"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "brand/bundle.h"
#include "brand/load.h"
#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "flags/flags.h"
#include "layout/layout.h"
#include "toolkit/desktop/desktop_available.h"
#include "toolkit/desktop/desktop_toolkit.h"
#include "toolkit/headless.h"
#include "tray/run.h"
#include "version/version.h"

namespace vntl::agent {

std::string bundleBrandPathFor(const std::string& executable) {
  if (executable.empty()) return "";
  auto resolved = common::EvalSymlinks(executable);
  if (!resolved) return "";
  std::string candidate = common::Join({layout::ResourcesBeside(*resolved), "brand.yaml"});
  return common::Exists(candidate) ? candidate : "";
}

std::string bundleBrandPath() { return bundleBrandPathFor(brand::ExecutablePath()); }

std::vector<std::string> brandSearchPaths(common::OS os) {
  std::vector<std::string> paths;
  if (os == common::OS::kDarwin) {
    if (std::string bundle = bundleBrandPath(); !bundle.empty()) paths.push_back(bundle);
    paths.push_back(layout::UserBrandFile(os));
  }
  for (const std::string& dir : layout::SystemBrandFolders(os)) paths.push_back(common::Join({dir, "brand.yaml"}));
  // The Mac's list ends in the shared deployment path, tried as its literal
  // text as on every platform the brand file is deployed to.
  if (os == common::OS::kDarwin) paths.push_back("C:\\ProgramData\\Vantrel\\brand.yaml");
  if (os == common::OS::kLinux) paths.push_back(layout::UserBrandFile(os));
  return paths;
}

std::string defaultBrandPathFor(common::OS os) {
  for (const std::string& p : brandSearchPaths(os)) {
    if (common::Exists(p)) return p;
  }
  return layout::UserBrandFile(os);
}

std::string linuxBrandNotes(const std::string& used) {
  std::string notes = fmt::format("brand config: reading {}\n", used);
  const std::string user = layout::UserBrandFile(common::OS::kLinux);
  if (used != user && common::Exists(user)) {
    notes += fmt::format(
        "brand config: {} is not read: the system-wide {} comes first (it decides which programs run with "
        "privileges)\n",
        user, used);
  }
  return notes;
}

namespace {

// Breaks text into lines of at most width characters at spaces.
std::string Wrap(std::string_view text, size_t width) {
  std::string out, line;
  for (std::string_view word : common::Split(text, " ")) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out + line;
}

void DryRun(const brand::Config& cfg, FILE* out) {
  const brand::PathSet paths = cfg.PathsForPlatform();
  fmt::print(out, "display_name={}\n", cfg.product.display_name);
  fmt::print(out, "vntl_configfile_path={}\n", paths.Expand(paths.vntl_configfile_path));
  fmt::print(out, "tray_enabled={}\n", cfg.TrayEnabledOnPlatform());
}

// The status item's toolkit, chosen here and nowhere else: the desktop one
// whenever there is a session bus, even before a panel's watcher is on it
// (at login the agent often starts first; the toolkit moves into the panel
// when the watcher comes and says so), the headless one (menu on the
// control channel only) otherwise.
std::unique_ptr<toolkit::Toolkit> ChooseToolkit(FILE* err) {
  Result<void> desktop = toolkit::desktop::SessionBusAvailable();
  if (desktop) {
    toolkit::desktop::DesktopOptions options;
    options.log = err;
    return std::make_unique<toolkit::desktop::DesktopToolkit>(options);
  }
  fmt::print(err, "status item: headless, use vntlctl ({})\n", desktop.error());
  return std::make_unique<toolkit::HeadlessToolkit>();
}

// Runs the status-bar controller until the user quits.
int RunTray(const brand::Config& cfg, const PlatformFor& platformFor, FILE* err) {
  if (!cfg.TrayEnabledOnPlatform()) {
    fmt::print(err, "agent: tray not enabled on this platform\n");
    return 1;
  }
  std::unique_ptr<toolkit::Toolkit> tk = ChooseToolkit(err);
  Result<void> ran = tray::Run(cfg, *tk, platformFor(cfg), err);
  if (!ran) {
    fmt::print(err, "agent: {}\n", ran.error());
    return 1;
  }
  return 0;
}

}  // namespace

int Main(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err,
         const PlatformFor& platformFor) {
  return MainFor(program, args, out, err, common::HostOS(), platformFor);
}

namespace {

// What -help says before the flags.
std::string Description(common::OS os) {
  std::string text =
      "dravik-agent keeps a local DNS server running on the loopback address, points this machine's DNS at it and "
      "keeps a cache of answers warm, so the names you use are answered at once; it watches the network and hands "
      "a captive portal the network's own DNS while you sign in. Each user runs one agent";
  if (os == common::OS::kLinux) {
    text +=
        ", started at login or with the vantrel command; its icon and menu appear in the desktop panel, and without "
        "a panel vntlctl shows and clicks the menu. The brand configuration is the first of " +
        common::Join(brandSearchPaths(os), ", ") + " that exists.";
  } else {
    text += ", started at login; its icon and menu appear in the menu bar.";
  }
  return text;
}

}  // namespace

int MainFor(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err,
            common::OS os, const PlatformFor& platformFor) {
  std::string brand_flag;
  bool dry_run = false;
  bool show_version = false;
  flags::FlagSet flags(program);
  flags.String("brand", &brand_flag, "path to brand.yaml (default: platform path from install)");
  flags.Bool("dry-run", &dry_run, "validate config and print resolved paths, then exit");
  flags.Bool("version", &show_version, "print the version and exit");
  // The brand file is never chosen on the command line; on Linux the flag
  // is accepted and not offered.
  if (os == common::OS::kLinux) flags.Hide("brand");
  switch (flags.Parse(args)) {
    case flags::FlagSet::Outcome::kHelp:
      fmt::print(err, "{}\n\n{}", Wrap(Description(os), 78), flags.Usage());
      return 0;
    case flags::FlagSet::Outcome::kError:
      fmt::print(err, "{}\n{}", flags.error(), flags.Usage());
      return 2;
    case flags::FlagSet::Outcome::kOk:
      break;
  }
  if (show_version) {
    fmt::print(out, "dravik-agent {}\n", version::Agent());
    return 0;
  }
  if (!brand_flag.empty()) {
    // The configuration decides which programs run as root; a flag must
    // never choose it, and nothing else overrides the search either.
    if (os == common::OS::kLinux) {
      fmt::print(err, "ignoring -brand flag: the brand configuration is the first of {} that exists\n",
                 common::Join(brandSearchPaths(os), ", "));
    } else {
      // The Mac's wording is its documented one; no variable is read here.
      fmt::print(err, "ignoring -brand flag; set VNTL_ALLOW_CUSTOM_BRAND=1 to override in development\n");
    }
  }
  // App bundles exist only on macOS.
  std::string path = os == common::OS::kDarwin ? bundleBrandPath() : "";
  if (path.empty()) path = defaultBrandPathFor(os);
  if (os == common::OS::kLinux) fmt::print(err, "{}", linuxBrandNotes(path));
  Result<brand::Config> cfg = brand::LoadFor(path, brand::ExecutablePath(), os);
  if (!cfg) {
    fmt::print(err, "brand config: {}\n", cfg.error());
    return 1;
  }
  if (dry_run) {
    DryRun(*cfg, out);
    return 0;
  }
  return RunTray(*cfg, platformFor, err);
}

}  // namespace vntl::agent
