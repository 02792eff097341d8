#include "platformset/this_system.h"

#include <memory>

#include "brand/bundle.h"
#include "platformset/darwin.h"
#include "platformset/linux.h"
#include "platformset/linux_dialogs.h"
#include "platformset/linux_login_item.h"
#include "platformset/linux_opener.h"
#include "safe/paths.h"

namespace vntl::platformset {

PlatformSet ForThisSystem(const brand::Config& cfg) {
  if (cfg.os == common::OS::kDarwin) return Darwin(DarwinTools::Default(), brand::MacAppBundleRoot());
  const LinuxTools desktop = LinuxTools::Default();
  return Linux(network::LinuxTools::Default(), std::make_shared<linuxOpener>(desktop),
               std::make_shared<linuxLoginItem>(brand::ExecutablePath(),
                                                safe::AllowedExecutableRoots({}, common::OS::kLinux)),
               std::make_shared<linuxDialogs>(desktop));
}

}  // namespace vntl::platformset
