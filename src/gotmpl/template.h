#ifndef VNTL_GOTMPL_TEMPLATE_H_
#define VNTL_GOTMPL_TEMPLATE_H_

#include <memory>
#include <string>

#include "common/error.h"
#include "gotmpl/value.h"

namespace vntl::gotmpl {

struct TreeSet;

// Template is a parsed text template in the language of Go's text/template:
// text and {{actions}} with trim markers and comments; fields, map keys and
// variables; pipelines and parenthesised arguments; if / else if / else,
// range over lists and maps (with else, break and continue), with / else
// with, define, template and block; and the predefined functions and, or,
// not, len, index, slice, print, printf, println, eq, ne, lt, le, gt, ge,
// html, js, urlquery and call, and one of our own, luaq, which writes its
// argument as a Lua string literal (LuaQuote). Output is never escaped. A missing map key
// is no error: it prints "<no value>" and counts as false.
//
// Errors read as Go's do: parse errors "template: NAME:LINE: message",
// execution errors "template: NAME:LINE:COL: executing \"NAME\" at
// <action>: message".
//
// Not supported: methods and custom functions (the data has none), complex
// constants, ranging over integers, and execution options.
//
// Limits, so that no template exhausts the stack: inside one template,
// control structures and parentheses nest at most 1000 deep together (a
// parse error "max control nesting depth exceeded" or "max expression
// depth exceeded" beyond); during execution, template calls and the
// control structures open at the time count at most 1000 together
// ("exceeded maximum template depth (1000)").
//
// A Template is immutable; copies share the parsed form, and any number of
// threads may execute one at the same time.
class Template {
 public:
  // Parse parses `text` as a template named `name` (the name only shows in
  // messages), together with the templates it defines.
  static Result<Template> Parse(std::string name, std::string text);

  // Execute applies the template to `data` and returns its output; on an
  // execution error returns the error and no output.
  Result<std::string> Execute(const Value& data) const;

  const std::string& Name() const { return name_; }

 private:
  Template(std::shared_ptr<const TreeSet> set, std::string name)
      : set_(std::move(set)), name_(std::move(name)) {}

  std::shared_ptr<const TreeSet> set_;
  std::string name_;
};

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_TEMPLATE_H_
