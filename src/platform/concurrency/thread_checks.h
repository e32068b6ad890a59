// Thread checks, in the manner of Chromium's DCHECK_CURRENTLY_ON and sequence checkers: a
// call that must run on one executor says so in its first line.
//
//   void NSApplication::activate(bool) { QUILLET_DCHECK_ON_MAIN_THREAD(); ... }
//   void Cache::evict() { QUILLET_DCHECK_ON_EXECUTOR(actor_); ... }
//
// A failed check stops the process with the call, its file and line, and the executor the
// caller ran on. The checks are compiled in unless NDEBUG is defined (the project's Release
// build keeps assertions); compiled in, they check always in an unoptimised build and, in an
// optimised one, only in a test run (the test executables' main marks the process), so the
// shipped application never stops on one. With NDEBUG the macros evaluate nothing.
#pragma once

#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"

#if !defined(NDEBUG) || defined(QUILLET_DCHECK_ALWAYS_ON)
#define QUILLET_DCHECK_IS_ON() 1
#else
#define QUILLET_DCHECK_IS_ON() 0
#endif

namespace quillet::detail {

// Whether the checks run in this process (see above).
bool threadChecksEnabled();

// Stops the process: `function` ran off `expected` (an executor's label).
[[noreturn]] void threadCheckFailed(const char* expected, const char* function, const char* file, int line);

}  // namespace quillet::detail

#if QUILLET_DCHECK_IS_ON()

#define QUILLET_DCHECK_ON_EXECUTOR(executor)                                                                           \
    do {                                                                                                               \
        if (::quillet::detail::threadChecksEnabled() && !(executor).isCurrent())                                       \
            ::quillet::detail::threadCheckFailed((executor).label().c_str(), __PRETTY_FUNCTION__, __FILE__, __LINE__); \
    } while (false)

#define QUILLET_DCHECK_ON_MAIN_THREAD()                                                                                \
    do {                                                                                                               \
        if (::quillet::detail::threadChecksEnabled() && !::quillet::isMainThread())                                    \
            ::quillet::detail::threadCheckFailed(::quillet::kMainQueueLabel, __PRETTY_FUNCTION__, __FILE__, __LINE__); \
    } while (false)

#else

// Still compiled, so that a check cannot rot, but never evaluated.
#define QUILLET_DCHECK_ON_EXECUTOR(executor) \
    do {                                     \
        if (false) (void)(executor);         \
    } while (false)
#define QUILLET_DCHECK_ON_MAIN_THREAD() \
    do {                                \
    } while (false)

#endif
