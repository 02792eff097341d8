#ifndef VNTL_BRAND_YAML_DECODE_H_
#define VNTL_BRAND_YAML_DECODE_H_

#include <string>

#include "brand/config.h"
#include "common/error.h"

namespace vntl::brand {

// decodeConfig parses brand.yaml text into cfg. Unknown keys are ignored;
// absent and null values leave the member as it is. Malformed YAML, values
// of the wrong type and a key repeated in a mapping that is read fail with
// a "yaml: line N: ..." message.
Result<void> decodeConfig(const std::string& text, Config* cfg);

}  // namespace vntl::brand

#endif  // VNTL_BRAND_YAML_DECODE_H_
