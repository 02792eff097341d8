#ifndef VNTL_TRAY_RUN_H_
#define VNTL_TRAY_RUN_H_

#include <cstdio>

#include "brand/bundle.h"
#include "brand/config.h"
#include "common/error.h"
#include "platformset/platform_set.h"
#include "toolkit/toolkit.h"
#include "tray/controller.h"

namespace vntl::tray {

// Run starts the agent and hands the calling (main) thread to toolkit's
// event loop: it sweeps stale temporaries, prepares the support folder,
// makes platform.runtimeDir this user's private folder
// (control::EnsurePrivateFolder), takes the per-user instance lock in it,
// refreshes the login item, serves the menu on the control channel there,
// and runs the controller until the user quits. A second agent of the same user
// returns at once with no error and starts nothing. Diagnostics (the
// control channel failing) go to `err`. Errors: "tray not enabled on this
// platform"; "runtime folder: folder PATH: owned by uid N, not by this
// user (uid M)" and the like; the toolkit's error when the status item
// cannot be shown.
Result<void> Run(const brand::Config& cfg, toolkit::Toolkit& toolkit, const platformset::PlatformSet& platform,
                 FILE* err, Options options = {}, const brand::BundleRoot& bundle = brand::MacAppBundleRoot());

// The darwin path set with the server configuration and the state file
// expanded; the other members as loaded.
brand::PathSet ExpandedPaths(const brand::Config& cfg);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_RUN_H_
