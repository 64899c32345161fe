// Clang thread-safety annotations; empty for compilers that lack them.
#pragma once

#if defined(__clang__)
#define VADREL_TSA(x) __attribute__((x))
#else
#define VADREL_TSA(x)
#endif

#define CAPABILITY(x) VADREL_TSA(capability(x))
#define SCOPED_CAPABILITY VADREL_TSA(scoped_lockable)
#define GUARDED_BY(x) VADREL_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) VADREL_TSA(pt_guarded_by(x))
#define ACQUIRE(...) VADREL_TSA(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VADREL_TSA(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VADREL_TSA(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VADREL_TSA(release_shared_capability(__VA_ARGS__))
#define REQUIRES(...) VADREL_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VADREL_TSA(requires_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) VADREL_TSA(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VADREL_TSA(no_thread_safety_analysis)
