#ifndef VNTL_SAFE_PATHS_H_
#define VNTL_SAFE_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/host_os.h"

namespace vntl::safe {

// Terms used below: "cleaned" is common::Clean; "resolved" is every
// symbolic link followed as far as entries exist, the missing rest appended
// (common::EvalSymlinksPartial), so a future file below a link is judged
// where it would really be created; a path is "under" a root when it equals
// the root or continues it after a "/". A path that cannot be resolved at
// all (unreadable component, link loop) is judged by its cleaned form. All functions are stateless,
// read HOME and ProgramData afresh at each call, and may be called from any
// thread.

// ExpandPathBounded expands a configured path: blank gives "" and no error;
// "%ProgramData%" is replaced by $ProgramData (empty when unset); a path
// starting "~/" is joined onto the cleaned $HOME and must stay under it;
// anything else (a lone "~" and "~user" included) is returned cleaned. No
// symbolic link is followed. Errors: "home directory unavailable" (HOME
// unset or empty), "path escapes home directory".
Result<std::string> ExpandPathBounded(std::string_view path);

// PathUnderBase joins a relative path from configuration onto base and
// proves the result stays inside it, symbolic links followed. Returns ""
// for a blank path, otherwise the resolved result (for a file that does
// not exist yet, its resolved folder joined with the missing rest). Errors: "absolute paths are not allowed", "path
// traversal is not allowed" (the cleaned path climbs out), "path escapes
// base directory" (a link leads out of the resolved base).
Result<std::string> PathUnderBase(std::string_view base, std::string_view rel);

// PathUnderRoots proves that an existing or future path lies under one of
// the roots (each trimmed, blank ones skipped, resolved where possible). A
// blank path passes. Errors: "path traversal is not allowed" when the
// cleaned path contains ".." anywhere (even inside a name such as "a..b"),
// "path outside trusted locations".
Result<void> PathUnderRoots(std::string_view path, const std::vector<std::string>& roots);

// DravikfileTrustedRoots lists where DNS server configuration files may
// live: the system's brand folders (layout::SystemBrandFolders), then the
// user's folder (layout::SupportRoot): on darwin when HOME is set and not
// empty, on linux when it is absolute.
std::vector<std::string> DravikfileTrustedRoots(common::OS os = common::HostOS());

// AllowedExecutableRoots lists where executables may live, then each of
// `extra` trimmed and cleaned, blank ones left out: the system's program
// folders (layout::SystemProgramFolders), and on darwin the user's folder
// (layout::SupportRoot) when HOME is set and not empty.
std::vector<std::string> AllowedExecutableRoots(const std::vector<std::string>& extra = {},
                                                common::OS os = common::HostOS());

}  // namespace vntl::safe

#endif  // VNTL_SAFE_PATHS_H_
