#ifndef VNTL_COMMON_MEMORY_H_
#define VNTL_COMMON_MEMORY_H_

namespace vntl::common {

// ReleaseFreeMemory hands the pages the allocator keeps free back to the
// system. The allocator keeps what a burst of work freed (a cache file
// parsed, a file's text built) for later use, and the process would hold
// that peak for good; call this after such work, off any lock the callers
// of the hot paths wait on. Any thread may call it; it allocates nothing.
void ReleaseFreeMemory();

}  // namespace vntl::common

#endif  // VNTL_COMMON_MEMORY_H_
