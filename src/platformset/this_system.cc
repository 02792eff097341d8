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
  if (cfg.os == common::OS::kDarwin) return Darwin(platform::DarwinTools::Default(), brand::MacAppBundleRoot());
  const platform::LinuxTools& tools = platform::LinuxTools::Default();
  return Linux(tools, std::make_shared<LinuxOpener>(tools),
               std::make_shared<LinuxLoginItem>(brand::ExecutablePath(),
                                                safe::AllowedExecutableRoots({}, common::OS::kLinux)),
               std::make_shared<LinuxDialogs>(tools));
}

}  // namespace vntl::platformset
