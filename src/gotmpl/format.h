#ifndef VNTL_GOTMPL_FORMAT_H_
#define VNTL_GOTMPL_FORMAT_H_

#include <span>
#include <string>
#include <string_view>

#include "gotmpl/value.h"

namespace vntl::gotmpl {

// The printing functions of Go's fmt package over Values, as templates see
// them through `print`, `println`, `printf` and the printing of a pipeline's
// value. The invalid value prints as Go's nil interface, "<nil>".
//
// Supported verbs: %v %+v %T %t %d %b %o %O %x %X %c %q %U on integers,
// %e %E %f %F %g %G on floats, %s %q %x %X on strings, with the flags
// "+-# 0", widths and precisions (also from "*"). Explicit argument
// indexes ("%[1]d") and %b/%x on floats are not supported and print as a
// wrong verb would.

// Sprint: operands in their default form, with a space between two
// operands when neither is a string.
std::string Sprint(std::span<const Value> args);
// Sprintln: operands in their default form, always separated by a space,
// followed by a line feed.
std::string Sprintln(std::span<const Value> args);
// Sprintf: the format with its verbs replaced; wrong, missing and extra
// operands are reported inline as Go does ("%!d(string=x)", "%!d(MISSING)",
// "%!(EXTRA int=1)").
std::string Sprintf(std::string_view format, std::span<const Value> args);

// FormatFloat is Go's strconv.FormatFloat for 64-bit values and the formats
// 'e', 'E', 'f', 'g', 'G'; a precision of -1 asks for the fewest digits that
// read back to the same value.
std::string FormatFloat(double v, char format, int prec);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_FORMAT_H_
