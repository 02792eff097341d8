#ifndef VNTL_PLATFORMSET_THIS_SYSTEM_H_
#define VNTL_PLATFORMSET_THIS_SYSTEM_H_

#include "brand/config.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// ForThisSystem is the one place that picks the platform set for the
// product build: the macOS set on the installed tools, or the Linux set
// with the system DNS backend detected now, as the configuration was
// loaded for (cfg.os).
PlatformSet ForThisSystem(const brand::Config& cfg);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_THIS_SYSTEM_H_
