#ifndef VNTL_BRAND_BUNDLE_H_
#define VNTL_BRAND_BUNDLE_H_

#include <string>
#include <string_view>

#include "brand/config.h"

namespace vntl::brand {

// ExecutablePath is the running executable's absolute path as the system
// reports it; "" when unknown.
std::string ExecutablePath();

// BundleRootFor returns the app bundle folder that holds `executable`
// (links resolved; layout::BundleRootOf). Returns "" outside a bundle or
// on any failure.
std::string BundleRootFor(std::string_view executable);

// MacAppBundleRoot is BundleRootFor the running executable; `found` tells
// whether there is a bundle.
struct BundleRoot {
  std::string path;
  bool found = false;
};
BundleRoot MacAppBundleRoot();

// applyBundlePaths points the darwin executables, the brand file and the
// brand directory into the bundle at `bundle_root`; nothing changes for ""
// (no bundle) or a null cfg.
void applyBundlePaths(Config* cfg, const std::string& bundle_root);

// resolveBundleBinary keeps an absolute value and otherwise joins the last
// element of the value (or default_name when blank) onto macos_dir.
std::string resolveBundleBinary(std::string_view value, std::string_view macos_dir,
                                std::string_view default_name);

}  // namespace vntl::brand

#endif  // VNTL_BRAND_BUNDLE_H_
