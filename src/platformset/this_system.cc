#include "platformset/this_system.h"

#include "platformset/darwin.h"

namespace vntl::platformset {

PlatformSet ForThisSystem(const brand::Config&) { return Darwin(DarwinTools::Default(), brand::MacAppBundleRoot()); }

}  // namespace vntl::platformset
