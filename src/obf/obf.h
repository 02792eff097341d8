#ifndef VNTL_OBF_OBF_H_
#define VNTL_OBF_OBF_H_

#include <string>
#include <string_view>

#include "obf/base58.h"
#include "obf/constants.h"  // generated: the encoded constants, obf::k<Name>

namespace vntl::obf {

// D returns the plain value of an encoded constant, decoding it on first use
// and remembering it for the life of the process. An empty input gives an
// empty result. A text that does not decode ends the process with status 1
// after printing "obfuscated constant decode failed: <error>". Safe to call
// from any thread.
std::string D(std::string_view encoded);

}  // namespace vntl::obf

#endif  // VNTL_OBF_OBF_H_
