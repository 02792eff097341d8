/*
 * Template::Parse builds the named template's tree set with ParseTrees and shares it immutably;
 * Execute runs the tree called name_ over data through ExecuteTree.
 */
#include "gotmpl/template.h"

#include "gotmpl/exec.h"
#include "gotmpl/parse.h"

namespace vntl::gotmpl {

Result<Template> Template::Parse(std::string name, std::string text) {
  auto set = ParseTrees(name, std::move(text));
  if (!set) return Fail(set.error());
  return Template(std::shared_ptr<const TreeSet>(std::move(*set)), std::move(name));
}

Result<std::string> Template::Execute(const Value& data) const {
  return ExecuteTree(*set_, name_, data);
}

}  // namespace vntl::gotmpl
