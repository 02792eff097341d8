#include "common/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vntl::common {

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  // 0: keep nothing spare at the top of the heap; glibc also returns the
  // whole free pages inside every arena.
  malloc_trim(0);
#endif
}

}  // namespace vntl::common
