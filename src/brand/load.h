#ifndef VNTL_BRAND_LOAD_H_
#define VNTL_BRAND_LOAD_H_

#include <string>
#include <string_view>

#include "brand/config.h"
#include "common/error.h"

namespace vntl::brand {

// Load reads brand.yaml at path, fills in defaults, adapts the installed
// paths to the app bundle that holds the running executable, rebases
// relative executable paths onto the installed-executables directory and
// applies the trust rules. Errors: "read brand config: <cause>", "parse
// brand config: <cause>", or the trust rules' own message. Runs once at
// start-up, before other threads exist.
Result<Config> Load(const std::string& path);

// LoadFor is Load as seen from the executable at `executable` (an absolute
// path) on the system `os`; Load passes the running executable and the
// system it runs on. On linux there is no app bundle, the linux path set is
// used and its blank members get defaults (fillLinuxPaths).
Result<Config> LoadFor(const std::string& path, const std::string& executable, common::OS os);

// Duration settings (the *_sec and *_ms keys) past one week act as one week.
inline constexpr int64_t kMaxDurationSec = 7 * 24 * 60 * 60;

// fillDefaults stores the default of every setting left absent, empty or
// (for numbers) zero or negative, and caps every duration setting at
// kMaxDurationSec, so consumers may turn them into nanoseconds freely.
void fillDefaults(Config* cfg);

// fillLinuxPaths gives the blank members of the linux path set their
// defaults: vntl_configfile_path and state_file in the XDG state folder
// (layout::SupportRoot), dns_binary "vantrel-dns", agent_binary "dravik-agent".
void fillLinuxPaths(PathSet* paths);

// normalizeInstalledPaths rebases relative dns_binary and agent_binary
// values of cfg's path set: on darwin onto the installed-executables
// directory, on linux onto the folder of `executable` (links resolved;
// "" when that fails, so the value stays a bare name and is refused).
void normalizeInstalledPaths(Config* cfg, const std::string& executable = "");

}  // namespace vntl::brand

#endif  // VNTL_BRAND_LOAD_H_
