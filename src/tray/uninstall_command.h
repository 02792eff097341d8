#ifndef VNTL_TRAY_UNINSTALL_COMMAND_H_
#define VNTL_TRAY_UNINSTALL_COMMAND_H_

#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/process.h"
#include "platformset/platform_set.h"

namespace vntl::tray {

// The most of the helper's output an alert shows, in bytes.
inline constexpr size_t kMaxUninstallMessage = 500;

// Asks for confirmation, finds the helper and runs it. Returns true when
// the product was removed, false when the user cancelled. Errors: "uninstall
// helper not found"; the helper's failure (uninstallFailureMessage).
// Blocks until the dialogs and the helper are done.
Result<bool> uninstallProduct(platformset::Dialogs& dialogs, std::string_view displayName);

// The helper's output trimmed, or the run error when there is none, cut to
// kMaxUninstallMessage bytes followed by "…".
std::string uninstallFailureMessage(const platform::RunResult& run);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_UNINSTALL_COMMAND_H_
