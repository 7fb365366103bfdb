#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards which
// field, and which functions take, give back or need a lock. Other compilers
// see nothing. make thread-safety builds the library with the analysis on.
#if defined(__clang__)
#define PLATFORM_TSA(x) __attribute__((x))
#else
#define PLATFORM_TSA(x)
#endif

#define CAPABILITY(name) PLATFORM_TSA(capability(name))
#define SCOPED_CAPABILITY PLATFORM_TSA(scoped_lockable)
#define GUARDED_BY(lock) PLATFORM_TSA(guarded_by(lock))
#define PT_GUARDED_BY(lock) PLATFORM_TSA(pt_guarded_by(lock))
#define REQUIRES(...) PLATFORM_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) PLATFORM_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PLATFORM_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PLATFORM_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) PLATFORM_TSA(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) PLATFORM_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PLATFORM_TSA(no_thread_safety_analysis)
