// Locking rules the compiler checks. Under clang with -Wthread-safety a
// member marked GUARDED_BY(mu_) may only be touched while mu_ is held, a
// function marked REQUIRES(mu_) only called with it held, and so on. Other
// compilers (GCC, mingw) see empty macros, so the marks cost nothing there.
//
// Only locks that carry CAPABILITY are understood: use platform::Mutex and
// friends (platform/mutex.h) or platform::ThreadLock, not the standard
// library's, whose headers carry no marks.
#ifndef PLATFORM_THREAD_ANNOTATIONS_H_
#define PLATFORM_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define VANTRY_THREAD_ANNOTATION_(x) __attribute__((x))
#else
#define VANTRY_THREAD_ANNOTATION_(x)
#endif

// The type is a lock; `x` names its kind in diagnostics ("mutex").
#ifndef CAPABILITY
#define CAPABILITY(x) VANTRY_THREAD_ANNOTATION_(capability(x))
#endif

// The type holds a lock for as long as it lives (RAII lock holders).
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY VANTRY_THREAD_ANNOTATION_(scoped_lockable)
#endif

// The member may only be read or written with the lock held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) VANTRY_THREAD_ANNOTATION_(guarded_by(x))
#endif

// What the pointer member points at may only be touched with the lock held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) VANTRY_THREAD_ANNOTATION_(pt_guarded_by(x))
#endif

// Lock order: this lock is taken before (or after) the named ones.
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) VANTRY_THREAD_ANNOTATION_(acquired_before(__VA_ARGS__))
#endif
#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) VANTRY_THREAD_ANNOTATION_(acquired_after(__VA_ARGS__))
#endif

// The caller must hold the lock (exclusively, or at least shared).
#ifndef REQUIRES
#define REQUIRES(...) VANTRY_THREAD_ANNOTATION_(requires_capability(__VA_ARGS__))
#endif
#ifndef REQUIRES_SHARED
#define REQUIRES_SHARED(...) VANTRY_THREAD_ANNOTATION_(requires_shared_capability(__VA_ARGS__))
#endif

// The function takes the lock and returns with it held.
#ifndef ACQUIRE
#define ACQUIRE(...) VANTRY_THREAD_ANNOTATION_(acquire_capability(__VA_ARGS__))
#endif
#ifndef ACQUIRE_SHARED
#define ACQUIRE_SHARED(...) VANTRY_THREAD_ANNOTATION_(acquire_shared_capability(__VA_ARGS__))
#endif

// The function releases a lock the caller held.
#ifndef RELEASE
#define RELEASE(...) VANTRY_THREAD_ANNOTATION_(release_capability(__VA_ARGS__))
#endif
#ifndef RELEASE_SHARED
#define RELEASE_SHARED(...) VANTRY_THREAD_ANNOTATION_(release_shared_capability(__VA_ARGS__))
#endif
#ifndef RELEASE_GENERIC
#define RELEASE_GENERIC(...) VANTRY_THREAD_ANNOTATION_(release_generic_capability(__VA_ARGS__))
#endif

// The function takes the lock only when it returns the given value.
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) VANTRY_THREAD_ANNOTATION_(try_acquire_capability(__VA_ARGS__))
#endif
#ifndef TRY_ACQUIRE_SHARED
#define TRY_ACQUIRE_SHARED(...) \
  VANTRY_THREAD_ANNOTATION_(try_acquire_shared_capability(__VA_ARGS__))
#endif

// The caller must not hold the lock: the function takes it itself, or calls
// out to code that may.
#ifndef EXCLUDES
#define EXCLUDES(...) VANTRY_THREAD_ANNOTATION_(locks_excluded(__VA_ARGS__))
#endif

// Tells the analysis the lock is held here (checked at run time, if at all,
// by the function itself).
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) VANTRY_THREAD_ANNOTATION_(assert_capability(x))
#endif
#ifndef ASSERT_SHARED_CAPABILITY
#define ASSERT_SHARED_CAPABILITY(x) VANTRY_THREAD_ANNOTATION_(assert_shared_capability(x))
#endif

// The function returns a reference to the named lock.
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) VANTRY_THREAD_ANNOTATION_(lock_returned(x))
#endif

// Leaves the function out of the analysis. Each use says why in a comment.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS VANTRY_THREAD_ANNOTATION_(no_thread_safety_analysis)
#endif

#endif  // PLATFORM_THREAD_ANNOTATIONS_H_
