#ifndef VNTL_TRAY_SUPPORT_H_
#define VNTL_TRAY_SUPPORT_H_

#include <string>
#include <vector>

#include "brand/bundle.h"
#include "brand/config.h"
#include "common/error.h"
#include "common/unique_fd.h"

// The user's environment before the status-bar loop starts: the support
// folder with its seeded server configuration, and the per-user instance
// lock. Runs once, single-threaded, at start.
namespace vntl::tray {

// Creates the support root, its "logs" and "help" folders and the folder of
// the (expanded) server configuration path, 0755 each; the first failure is
// returned. When the configuration file does not exist yet, copies the
// first readable default candidate there (0644); that write's error is the
// result.
Result<void> bootstrapSupport(const brand::Config& cfg, const brand::PathSet& paths,
                              const brand::BundleRoot& bundle);

// The seed files for a first start: inside an app bundle, its Resources'
// "VNTLConfigfile.default" then "VNTLConfigfile"; otherwise
// "config/VNTLConfigfile.desktop" under the brand folder when that stays
// inside it.
std::vector<std::string> defaultDravikfileCandidates(const brand::Config& cfg, const brand::BundleRoot& bundle);

// InstanceLock holds the exclusive lock on "agent.lock" in the support
// root; destroying it unlocks and closes the file (the file stays).
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(common::UniqueFd fd) : fd_(std::move(fd)) {}
  ~InstanceLock() { Release(); }
  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = default;
  void Release();

 private:
  common::UniqueFd fd_;
};

// Takes the lock without waiting. An empty root gives a lock that holds
// nothing. Errors: the folder's or the file's, unchanged; "already
// running" when another process holds it.
Result<InstanceLock> acquireInstanceLock(const std::string& supportRoot);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_SUPPORT_H_
