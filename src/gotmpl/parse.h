#ifndef VNTL_GOTMPL_PARSE_H_
#define VNTL_GOTMPL_PARSE_H_

#include <memory>
#include <string>

#include "common/error.h"
#include "gotmpl/node.h"

namespace vntl::gotmpl {

// ParseTrees parses `text` as the template `name`, collecting the
// templates it defines. The function names it accepts are the built-in
// ones. Fails with Go's parse error, "template: NAME:LINE: message".
Result<std::unique_ptr<TreeSet>> ParseTrees(std::string name, std::string text);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_PARSE_H_
