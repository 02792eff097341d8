#ifndef VNTL_PLATFORMSET_DARWIN_LOGIN_ITEM_H_
#define VNTL_PLATFORMSET_DARWIN_LOGIN_ITEM_H_

#include <string>
#include <string_view>

#include "brand/bundle.h"
#include "common/error.h"
#include "platform/darwin_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// The macOS login item: a per-user launch agent that starts the agent from
// its app bundle at each graphical login, written to
// ~/Library/LaunchAgents/<label>.plist and loaded into the user's launchd
// domain. Holds only constant values; any thread may call it, though the
// controller calls it once at start.
class DarwinLoginItem final : public LoginItem {
 public:
  // `bundle` is the app bundle the agent runs from (found = false outside one).
  DarwinLoginItem(platform::DarwinTools tools, brand::BundleRoot bundle)
      : tools_(std::move(tools)), bundle_(std::move(bundle)) {}

  // ensureLoginItem. Outside an app bundle, or when the bundle lacks the
  // agent's executable, does nothing and succeeds. Otherwise writes the
  // property list unless the file already holds it (surrounding white
  // space aside) and loads it again. Errors: "home directory unavailable";
  // the file system's errors unchanged; bootstrapLoginItem's.
  Result<void> Ensure() override;

 private:
  const platform::DarwinTools tools_;
  const brand::BundleRoot bundle_;
};

// The agent's executable inside `bundle` (Contents/MacOS/<agent name>);
// found only inside a bundle and when that file exists.
struct AgentExecutable {
  std::string path;
  bool found = false;
};
AgentExecutable bundleAgentExecutable(const brand::BundleRoot& bundle);

// The launch agent's property list for `executable`, byte for byte.
std::string loginItemPlist(std::string_view executable);

// Replaces "&", "<" and ">" by their XML entities; quotes stay.
std::string plistEscape(std::string_view text);

// Unloads the login item from the current user's launchd domain (outcome
// ignored), then loads `plistPath` there. A load that reports the service
// as "already bootstrapped" succeeds. Error: "login item bootstrap: %w (%s)"
// with the run's error and its trimmed output. Each run is time-limited.
Result<void> bootstrapLoginItem(const platform::DarwinTools& tools, const std::string& plistPath);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_DARWIN_LOGIN_ITEM_H_
