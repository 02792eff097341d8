#ifndef VNTL_GOTMPL_EXEC_H_
#define VNTL_GOTMPL_EXEC_H_

#include <string>

#include "common/error.h"
#include "gotmpl/node.h"
#include "gotmpl/value.h"

namespace vntl::gotmpl {

// ExecuteTree runs the template `name` of `set` on `data` and returns its
// output, or Go's execution error. `set` is only read.
Result<std::string> ExecuteTree(const TreeSet& set, const std::string& name, const Value& data);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_EXEC_H_
