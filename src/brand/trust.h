#ifndef VNTL_BRAND_TRUST_H_
#define VNTL_BRAND_TRUST_H_

#include <string>
#include <vector>

#include "brand/config.h"
#include "common/error.h"

namespace vntl::brand {

// enforceTrustedConfig decides whether a loaded configuration may be used.
// `path` is the file that was read; `bundle_root` the app bundle holding the
// running executable, or "" outside one. The first failing check is
// returned. Its one change to cfg: invalid forwarders are pruned.
Result<void> enforceTrustedConfig(Config* cfg, const std::string& path, const std::string& bundle_root);

// The bundle's Contents/Resources/brand.yaml with links resolved (the
// cleaned join when resolution fails); "" outside a bundle.
std::string trustedBrandPath(const std::string& bundle_root);

// Where the configured executables may live.
std::vector<std::string> allowedExecutableRoots(const std::string& bundle_root, common::OS os);

// Where data files named by the configuration may live.
std::vector<std::string> trustedDataRoots(const Config& cfg, const std::string& bundle_root);

Result<void> validateExecutablePath(const std::string& value, const std::string& bundle_root, common::OS os);
Result<void> validateRemoteHosts(Config* cfg);
Result<void> validateStoreHost(const std::string& store_host);
Result<void> validateBrandURLs(const Config& cfg);
Result<void> validateTrustedDataPaths(const Config& cfg, const std::string& bundle_root);

}  // namespace vntl::brand

#endif  // VNTL_BRAND_TRUST_H_
