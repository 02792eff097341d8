#ifndef VNTL_BRAND_TEST_FIXTURE_H_
#define VNTL_BRAND_TEST_FIXTURE_H_

#include <string>
#include <string_view>

#include "brand/bundle.h"
#include "brand/load.h"
#include "common/path.h"
#include "testing/temp_dir.h"

namespace vntl::brand {

// Load as it runs on macOS, whatever system runs the test.
inline Result<Config> LoadMac(const std::string& path) {
  return LoadFor(path, ExecutablePath(), common::OS::kDarwin);
}

// A home folder with the product's support folder holding two stand-in
// executables, so configurations that name them pass the trust rules.
class BrandHome {
 public:
  BrandHome() : home_env_("HOME", dir_.path().c_str()) {
    support_ = dir_.MakeDir("Library/Application Support/Vantrel");
    dns_ = dir_.WriteFile("Library/Application Support/Vantrel/bin/dns", "#!/bin/sh\n", 0755);
    agent_ = dir_.WriteFile("Library/Application Support/Vantrel/bin/agent", "#!/bin/sh\n", 0755);
  }

  const testing::TempDir& dir() const { return dir_; }
  const std::string& home() const { return dir_.path(); }
  const std::string& support() const { return support_; }

  // The darwin paths section naming both executables.
  std::string PathsYAML() const {
    return "paths:\n  darwin:\n    dns_binary: " + dns_ + "\n    agent_binary: " + agent_ +
           "\n    state_file: ~/Library/Application Support/Vantrel/state.json\n"
           "    vntl_configfile_path: ~/Library/Application Support/Vantrel/VNTLConfigfile\n";
  }

  // Writes brand.yaml into the support folder with the paths section first.
  std::string WriteBrand(std::string_view rest) const {
    return dir_.WriteFile("Library/Application Support/Vantrel/brand.yaml", PathsYAML() + std::string(rest));
  }

 private:
  testing::TempDir dir_;
  testing::ScopedEnv home_env_;
  std::string support_, dns_, agent_;
};

}  // namespace vntl::brand

#endif  // VNTL_BRAND_TEST_FIXTURE_H_
