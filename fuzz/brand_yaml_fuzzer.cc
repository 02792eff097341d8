// brand.yaml through the loader and every trust rule.
#include <cstddef>
#include <cstdint>

#include "brand/load.h"
#include "brand/trust.h"
#include "brand/yaml_decode.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  static fuzz::MemoryFile file;
  std::string text(reinterpret_cast<const char*>(data), size);

  // The whole load as the agent does it on either system, outside an
  // app bundle.
  const std::string& path = file.Set(text);
  (void)brand::LoadFor(path, "/usr/local/bin/dravik-agent", common::OS::kDarwin);
  (void)brand::LoadFor(path, "/usr/bin/dravik-agent", common::OS::kLinux);

  // The load stops at the first failing rule, usually the executable
  // check; run the later rules on the same text as well.
  brand::Config cfg;
  if (!brand::decodeConfig(text, &cfg)) return 0;
  brand::fillDefaults(&cfg);
  brand::fillLinuxPaths(&cfg.paths.linux);
  brand::normalizeInstalledPaths(&cfg);
  (void)brand::validateRemoteHosts(&cfg);
  (void)brand::validateStoreHost(cfg.billing.store_host);
  (void)brand::validateBrandURLs(cfg);
  (void)brand::validateTrustedDataPaths(cfg, "");
  (void)brand::validateTrustedDataPaths(cfg, "/Applications/Vantrel.app");
  return 0;
}
