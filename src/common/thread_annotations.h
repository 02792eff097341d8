#ifndef VNTL_COMMON_THREAD_ANNOTATIONS_H_
#define VNTL_COMMON_THREAD_ANNOTATIONS_H_

// Clang's thread-safety annotations; empty for other compilers. A clang
// build with -Wthread-safety checks the lock rules they state on members
// guarded by a common::Mutex.
#if defined(__clang__)
#define VNTL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VNTL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VNTL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VNTL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VNTL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VNTL_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_AFTER(...) VNTL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) VNTL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define REQUIRES(...) VNTL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VNTL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VNTL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VNTL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VNTL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VNTL_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) VNTL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VNTL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // VNTL_COMMON_THREAD_ANNOTATIONS_H_
