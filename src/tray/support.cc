#include "tray/support.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "common/file.h"
#include "common/path.h"
#include "layout/layout.h"
#include "safe/paths.h"

namespace vntl::tray {

std::vector<std::string> defaultDravikfileCandidates(const brand::Config& cfg, const brand::BundleRoot& bundle) {
  if (bundle.found) {
    const std::string resources = layout::BundleResources(bundle.path);
    return {common::Join({resources, "VNTLConfigfile.default"}), common::Join({resources, "VNTLConfigfile"})};
  }
  auto desktop = safe::PathUnderBase(cfg.BaseDir(), "config/VNTLConfigfile.desktop");
  if (!desktop) return {};
  return {*desktop};
}

Result<void> bootstrapSupport(const brand::Config& cfg, const brand::PathSet& paths,
                              const brand::BundleRoot& bundle) {
  const std::string root = layout::SupportRoot(cfg.os);
  const std::string conf = paths.vntl_configfile_path;
  for (const std::string& dir : {root, common::Join({root, "logs"}), common::Join({root, "help"}), common::Dir(conf)}) {
    if (dir.empty() || dir == ".") continue;
    if (auto made = common::MkdirAll(dir, 0755); !made) return made;
  }
  if (conf.empty() || common::Exists(conf)) return {};
  for (const std::string& candidate : defaultDravikfileCandidates(cfg, bundle)) {
    if (candidate.empty()) continue;
    auto text = common::ReadFile(candidate);
    if (!text) continue;
    return common::WriteFile(conf, *text, 0644);
  }
  return {};
}

void InstanceLock::Release() {
  if (!fd_.valid()) return;
  ::flock(fd_.get(), LOCK_UN);
  fd_.Reset();
}

Result<InstanceLock> acquireInstanceLock(const std::string& supportRoot) {
  if (supportRoot.empty()) return InstanceLock();
  if (auto made = common::MkdirAll(supportRoot, 0755); !made) return Fail(made.error());
  const std::string path = common::Join({supportRoot, "agent.lock"});
  common::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return Fail(Error::Sys("open", path, errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Fail("already running");
  return InstanceLock(std::move(fd));
}

}  // namespace vntl::tray
