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
// Printing follows Go's fmt and strconv: what counts as printable for %q,
// %+q, %#U and js comes from the Unicode 15.0.0 data (gotmpl's
// printable_table.cc), as in Go 1.21 and later; Go 1.19 and 1.20 know
// Unicode 13.0.0 and escape the characters added since.
//
// Left out of Go's language, so a template written for Go fails or prints
// otherwise here:
//  - methods and custom functions (the data has none), ranging over
//    integers, and execution options;
//  - complex constants ("1i", "2+3i"): a parse error "complex constants
//    are not supported";
//  - in printf, %x, %X and %b on floats (hexadecimal and binary floats):
//    they print as a wrong verb, "%!x(float64=1.5)";
//  - in printf, explicit argument indexes ("%[2]d"): the '[' reads as a
//    wrong verb, so "%[1]d" of 5 prints "%![(int=5)1]d" where Go prints 5;
//  - Go's depth limits: Go allows 100000 nested template calls and 10000
//    levels of parentheses and does not count control structures; this
//    engine stops far sooner, as below.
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
