#ifndef VNTL_PLATFORMSET_THIS_SYSTEM_H_
#define VNTL_PLATFORMSET_THIS_SYSTEM_H_

#include "brand/config.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// ForThisSystem is the one place that picks the platform set of the
// running system for the product build. Today it is the macOS set on the
// installed tools; the Linux set plugs in here.
PlatformSet ForThisSystem(const brand::Config& cfg);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_THIS_SYSTEM_H_
