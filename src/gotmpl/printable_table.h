#ifndef VNTL_GOTMPL_PRINTABLE_TABLE_H_
#define VNTL_GOTMPL_PRINTABLE_TABLE_H_

#include <cstddef>

namespace vntl::gotmpl {

// A run of code points, both ends included.
struct RuneRange {
  char32_t lo;
  char32_t hi;
};

// The characters Go's strconv.IsPrint accepts (general categories L, M, N,
// P, S and the ASCII space), as sorted, disjoint ranges. Generated into
// printable_table.cc by gen_printable_table.py from the Unicode data.
extern const RuneRange kPrintableRanges[];
extern const size_t kPrintableRangeCount;

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_PRINTABLE_TABLE_H_
