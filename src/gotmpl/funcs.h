#ifndef VNTL_GOTMPL_FUNCS_H_
#define VNTL_GOTMPL_FUNCS_H_

#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "gotmpl/value.h"

namespace vntl::gotmpl {

// How an argument reaches a built-in function: any value (Go's
// reflect.Value and interface{} parameters, which accept nil), or only a
// string (the format of printf).
enum class ParamType { kAny, kString };

// Builtin describes one of the predefined functions. and, or and call are
// evaluated by the executor itself (fn is null): and and or stop at the
// first argument that decides the result.
struct Builtin {
  std::string_view name;
  int numIn;  // parameters, the variadic one included
  bool variadic;
  ParamType first;  // type of the first parameter
  Result<Value> (*fn)(std::span<const Value> args);

  // The type of parameter i (the variadic ones are all kAny).
  ParamType Param(size_t i) const { return i == 0 ? first : ParamType::kAny; }
};

// The predefined function of that name, or nullptr.
const Builtin* FindBuiltin(std::string_view name);
bool IsBuiltin(std::string_view name);

// The escapers behind html, js and urlquery, on one text.
std::string HTMLEscapeString(std::string_view s);
std::string JSEscapeString(std::string_view s);
std::string QueryEscape(std::string_view s);

// LuaQuote returns s as a double-quoted Lua string literal that reads back
// as exactly the same bytes, whatever they are (invalid UTF-8, NUL, line
// breaks): printable ASCII as it is, with \" and \\ escaped, every other
// byte as a three-digit decimal escape \ddd. Go's %q is no quoting for
// Lua: Lua refuses its \uXXXX and \UXXXXXXXX escapes (it reads only
// \u{...}). Behind the template function luaq.
std::string LuaQuote(std::string_view s);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_FUNCS_H_
