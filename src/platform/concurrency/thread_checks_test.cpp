/*
 * Runs the check macros under a manual runtime, first where they must pass, then in death tests
 * that match the text a failed check prints.
 */
#include "platform/concurrency/thread_checks.h"

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(ThreadChecks, RunInTestRuns) {
    EXPECT_TRUE(QUILLET_DCHECK_IS_ON());
    EXPECT_TRUE(detail::threadChecksEnabled());
}

TEST(ThreadChecks, PassOnTheExecutorTheyName) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    QUILLET_DCHECK_ON_MAIN_THREAD();  // the test body is the main thread
    int passed = 0;
    mainQueue().enqueue([&] {
        QUILLET_DCHECK_ON_MAIN_THREAD();
        QUILLET_DCHECK_ON_EXECUTOR(mainQueue());
        ++passed;
    });
    actor.enqueue([&] {
        QUILLET_DCHECK_ON_EXECUTOR(actor);
        ++passed;
    });
    rt.runUntilIdle();
    // A failed check would have aborted the test already; the count proves that both jobs ran at
    // all.
    EXPECT_EQ(passed, 2);
}

#if !defined(__SANITIZE_THREAD__)
TEST(ThreadChecksDeathTest, AFailedCheckNamesTheCallAndWhereItRan) {
    // This style runs the test binary afresh for the child instead of carrying on from a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ManualRuntime rt;
            SerialExecutor actor("actor");
            actor.enqueue([] { QUILLET_DCHECK_ON_MAIN_THREAD(); });
            rt.runUntilIdle();
        },
        "thread check: .*TestBody.* must run on com.apple.main-thread, ran on actor");
    EXPECT_DEATH(
        {
            ManualRuntime rt;
            SerialExecutor actor("actor");
            QUILLET_DCHECK_ON_EXECUTOR(actor);
        },
        "must run on actor, ran on com.apple.main-thread");
    // The runtimes above were built inside death statements, hence only in child processes, so
    // none is installed here.
    EXPECT_DEATH(QUILLET_DCHECK_ON_MAIN_THREAD(), "ran on no executor \\(no runtime installed\\)");
}
#endif

}  // namespace
}  // namespace quillet
