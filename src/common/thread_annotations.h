#ifndef VNTL_COMMON_THREAD_ANNOTATIONS_H_
#define VNTL_COMMON_THREAD_ANNOTATIONS_H_

// Clang's thread-safety annotations; empty for other compilers. A clang
// build with -Wthread-safety checks the lock rules they state.
#if defined(__clang__)
#define VNTL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VNTL_THREAD_ANNOTATION(x)
#endif

#define GUARDED_BY(x) VNTL_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) VNTL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VNTL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

#endif  // VNTL_COMMON_THREAD_ANNOTATIONS_H_
