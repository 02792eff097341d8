#ifndef VNTL_NETWORK_HELP_PAGE_H_
#define VNTL_NETWORK_HELP_PAGE_H_

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/host_os.h"
#include "network/status.h"

namespace vntl::network {

// WriteHelpPage renders the help page for `status` and writes it to path:
// missing folders are created (0755, subject to the umask), then the file
// is overwritten in place (0644 when created). The write is not atomic; the
// next write repairs a torn page. Errors are those of MkdirAll and
// WriteFile, unchanged. No state; any thread.
// The page speaks of the system it runs on: the Mac's menu bar and Wi‑Fi
// settings on darwin, the desktop's panel and network settings on linux.
Result<void> WriteHelpPage(const std::string& path, const Status& status, common::OS os = common::OS::kDarwin);

// renderHelpHTML returns the self-contained page (UTF-8, dark theme, no
// scripts, links, images or outside style sheets) describing the verdict,
// what to do about it and the captive-portal escape. Every text taken from
// the status is HTML-escaped. Pure.
std::string renderHelpHTML(const Status& status, common::OS os = common::OS::kDarwin);

// HelpFileURL returns "file://" and the absolute form of path (the cleaned
// path when that cannot be computed), without percent-encoding.
std::string HelpFileURL(std::string_view path);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_HELP_PAGE_H_
