/*
 * Decides whether the checks run in this process and, when one fails, prints one line to stderr
 * and ends the process.
 */
#include "platform/concurrency/thread_checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/test_helper.h"

namespace quillet::detail {

bool threadChecksEnabled() {
#if defined(__OPTIMIZE__)
    return TestHelper::isRunningTests();
#else
    return true;
#endif
}

void threadCheckFailed(const char* expected, const char* function, const char* file, int line) {
    // Straight to stderr: the layer lies below the logger.
    std::string ranOn = currentExecutorLabel();
    if (ranOn.empty()) ranOn = Runtime::installed() ? "no executor" : "no executor (no runtime installed)";
    std::fprintf(stderr, "quillet thread check: %s must run on %s, ran on %s (%s:%d)\n", function, expected,
                 ranOn.c_str(), file, line);
    // abort() ends the process without unwinding, which keeps the [[noreturn]] promise the header
    // makes to the macros.
    std::abort();
}

}  // namespace quillet::detail
