/*
 * Tests both paths of the helper on a ManualRuntime, which holds queued work until runUntilIdle: a
 * null object queues nothing, while a live one gets its body run once, on the actor and off the
 * main thread.
 */
#include "storage/run_on_completion_manager_actor.h"

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

struct Manager {
    int calls = 0;
    bool ranOnActor = false;
};

TEST(RunOnCompletionManagerActorTest, WithoutAnObjectNothingStarts) {
    ManualRuntime runtime;
    bool called = false;
    runOnCompletionManagerActor<Manager>(nullptr, [&](Manager&) { called = true; });
    EXPECT_EQ(runtime.pendingJobs(), 0u);
    runtime.runUntilIdle();
    EXPECT_FALSE(called);
}

TEST(RunOnCompletionManagerActorTest, RunsOnceOnTheActorAfterTheCallerReturns) {
    ManualRuntime runtime;
    struct Seen {
        int calls = 0;
        bool onActor = false;
    };
    // Results are kept apart from the manager, because the manager may already be destroyed when
    // the expectations after the run read them.
    auto seen = std::make_shared<Seen>();
    auto manager = std::make_shared<Manager>();
    std::weak_ptr<Manager> watch = manager;
    ASSERT_TRUE(isMainThread());
    runOnCompletionManagerActor<Manager>(manager, [seen](Manager& m) {
        ++m.calls;
        ++seen->calls;
        seen->onActor = CompletionManagerActor::shared().isCurrent() && !isMainThread();
    });
    EXPECT_EQ(seen->calls, 0);  // the caller never waits
    // From here on only the queued task can keep the manager alive.
    manager.reset();
    EXPECT_FALSE(watch.expired());  // the task holds the object strongly
    runtime.runUntilIdle();
    EXPECT_EQ(seen->calls, 1);
    EXPECT_TRUE(seen->onActor);
}

}  // namespace
}  // namespace quillet
