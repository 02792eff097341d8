#ifndef VNTL_PLATFORMSET_DARWIN_H_
#define VNTL_PLATFORMSET_DARWIN_H_

#include "brand/bundle.h"
#include "platform/darwin_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// Darwin assembles the macOS set over `tools`: darwinDHCP, darwinLocalDNS
// and darwinMonitor, the opener, the login item and the
// dialogs of this module, and the system DNS cache flush through the
// privileged helper. `bundle` is the app bundle the agent runs from. The
// support root and the runtime folder are both
// "$HOME/Library/Application Support/Vantrel", with HOME read now. Call
// once at start; the result may then be shared by every thread.
PlatformSet Darwin(const platform::DarwinTools& tools = platform::DarwinTools::Default(),
                   const brand::BundleRoot& bundle = brand::MacAppBundleRoot());

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_DARWIN_H_
