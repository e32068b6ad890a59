// The holders: TaskHolder, ReleaseDeferredToMainThread, AXObserverDeferredRelease.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "foundation/test_helper.h"
#include "platform/accessibility/ax_observer_deferred_release.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/release_deferred_to_main_thread.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/concurrency/task_holder.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// True once the release log has an entry for the handle. Most tests keep the bare id, since an
// element held for the check would itself be a reference that keeps the handle from being
// released.
bool released(const AXUIElement& e) { return AXReleaseLog::find(e.handleId()).has_value(); }
bool released(std::uint64_t id) { return AXReleaseLog::find(id).has_value(); }

// Sleeps far beyond the times these tests step through, so a task parked here ends by cancellation
// rather than by waking.
Task<void> sleepLong() { co_await sleepFor(600s); }

// --- TaskHolder ---

TEST(TaskHolder, DestroyingAnEmptyHolderDoesNothing) {
    ManualRuntime rt;
    { TaskHolder<> holder; }
    EXPECT_EQ(rt.pendingJobs(), 0u);
}

// Destruction only requests the cancellation. The task has to be resumed on the main queue before
// it can notice, which is why it is unfinished right after the block and finished after another
// run of the queue.
TEST(TaskHolder, DestroyingTheHolderCancelsTheHeldTaskWithoutClearingOrWaiting) {
    ManualRuntime rt;
    TaskHandle<void> task = Task<void>::spawn(mainQueue(), [] { return sleepLong(); });
    {
        TaskHolder<> holder;
        // The holder gets a copy of the handle, so the outer one can still observe the task once
        // the holder is gone.
        holder.task.withLock([&](auto& t) { t = task; });
        // Lets the task start and suspend in its sleep, so that the cancellation meets a task
        // already under way.
        rt.runUntilIdle();
    }
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(task.isFinished());  // not waited for
    rt.runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_THROW(task.get(), CancellationError);
}

TEST(TaskHolder, AFinishedTaskIsCancelledHarmlessly) {
    ManualRuntime rt;
    // On the heap, so that the delete below picks the moment of destruction, after the task has
    // finished and its handle has been copied out.
    TaskHolder<int>* holder = new TaskHolder<int>();
    holder->replace(Task<int>::spawn(mainQueue(), [] { return 3; }));
    rt.runUntilIdle();
    auto task = holder->task.value();
    ASSERT_TRUE(task && task->isFinished());
    delete holder;
    // A cancellation that comes after the end does not replace the stored result with an error.
    EXPECT_EQ(task->get(), 3);
}

// Runs its case once on the manual runtime and once on real threads. Conditions are therefore
// awaited through the harness's waitFor instead of by running a queue directly.
template <class H>
class TaskHolderContract : public ::testing::Test {
protected:
    H h;
};
// Default index names, so that ctest lists the cases as TaskHolderContract.<Case><quillet::testing::ManualHarness>.
using Harnesses = ::testing::Types<testing::ManualHarness, testing::ThreadedHarness>;
TYPED_TEST_SUITE(TaskHolderContract, Harnesses);

TYPED_TEST(TaskHolderContract, ReplacingAHeldTaskCancelsTheOldOne) {
    SerialExecutor actor("completion");
    TaskHolder<> holder;
    std::atomic<int> started{0};
    auto body = [&]() -> Task<void> {
        ++started;
        co_await sleepFor(600s);
    };
    holder.replace(Task<void>::spawn(actor, body));
    TaskHandle<void> first = *holder.task.value();
    // The first task must be running before it is replaced; otherwise the count of 2 awaited below
    // would not show that both bodies ran.
    ASSERT_TRUE(this->h.waitFor([&] { return started == 1; }, 1s));
    holder.replace(Task<void>::spawn(actor, body));
    TaskHandle<void> second = *holder.task.value();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    // The old task unwinds on the actor some time after the replacement, so its end is awaited,
    // while the cancelled flag above can be checked at once.
    ASSERT_TRUE(this->h.waitFor([&] { return first.isFinished() && started == 2; }, 5s));
    EXPECT_THROW(first.get(), CancellationError);
    EXPECT_FALSE(second.isFinished());
    // Unlike destruction, an explicit cancel is checked to leave the holder empty as well.
    holder.cancel();
    EXPECT_TRUE(second.isCancelled());
    EXPECT_FALSE(holder.task.value().has_value());
    // The actor and the counter that the body refers to are locals of this test, so the last task
    // has to end before they go.
    ASSERT_TRUE(this->h.waitFor([&] { return second.isFinished(); }, 5s));
}

// --- ReleaseDeferredToMainThread ---

class DeferredRelease : public ::testing::Test {
protected:
    // The log is shared by the whole process; clearing it keeps entries of earlier tests out of
    // the lookups.
    void SetUp() override { AXReleaseLog::clear(); }
    // As a fixture member it outlives the locals of a test body, so holders destroyed at the end
    // of a body still have a main queue to hand their values to.
    ManualRuntime rt;
};

TEST_F(DeferredRelease, ReplacingAnElementReleasesItOnALaterTurnOfTheMainQueue) {
    ReleaseDeferredToMainThread<AXUIElement> holder;
    std::uint64_t first;
    {
        AXUIElement e = AXUIElement::makeOpaque("first");
        // The id outlives the element: when this block ends the holder has the only reference, and
        // the replacement below gives up the last one.
        first = e.handleId();
        holder.setValue(e);
    }
    AXUIElement second = AXUIElement::makeOpaque("second");
    holder.setValue(second);  // on the main thread (the test body): still deferred
    EXPECT_EQ(holder.value(), second);
    // Already being on the main thread is no shortcut: the release waits for a later turn, so the
    // caller never runs it inside setValue.
    EXPECT_FALSE(released(first));
    rt.runUntilIdle();
    auto r = AXReleaseLog::find(first);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->onMainThread);
    EXPECT_EQ(r->executorLabel, kMainQueueLabel);
    EXPECT_EQ(r->label, "first");
}

TEST_F(DeferredRelease, SettingNoneReleasesTheHeldElementOnTheMainQueue) {
    SerialExecutor actor("tracker");
    auto holder = std::make_shared<ReleaseDeferredToMainThread<AXUIElement>>();
    std::uint64_t id;
    {
        AXUIElement e = AXUIElement::makeOpaque("field");
        id = e.handleId();
        holder->setValue(e);
    }
    // The value is cleared on the actor, yet the log must show the main thread: the hand-off, not
    // the caller's executor, decides where the last reference goes.
    actor.enqueue([holder] { holder->setValue(std::nullopt); });
    // The actor's turn comes after main's in the manual runtime; the hand-off goes to main.
    rt.runUntilIdle();
    auto r = AXReleaseLog::find(id);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->onMainThread);
    EXPECT_FALSE(holder->value().has_value());
}

TEST_F(DeferredRelease, NothingHeldSchedulesNothing) {
    ReleaseDeferredToMainThread<AXUIElement> holder;
    holder.setValue(std::nullopt);
    EXPECT_EQ(rt.pendingJobs(), 0u);
    { ReleaseDeferredToMainThread<AXUIElement> empty; }
    EXPECT_EQ(rt.pendingJobs(), 0u);
}

TEST_F(DeferredRelease, DestroyingTheHolderHandsItsElementToTheMainQueue) {
    std::uint64_t id;
    {
        ReleaseDeferredToMainThread<AXUIElement> holder(AXUIElement::makeOpaque("held"));
        id = holder.value()->handleId();
    }
    EXPECT_FALSE(released(id));
    // The one pending job carries the reference, so the element outlives its holder until that job
    // has run.
    EXPECT_EQ(rt.pendingJobs(), 1u);
    rt.runUntilIdle();
    EXPECT_TRUE(released(id));
}

TEST_F(DeferredRelease, ReplacingAnElementWithItselfStillHandsOneReferenceToTheMainQueue) {
    ReleaseDeferredToMainThread<AXUIElement> holder(AXUIElement::makeOpaque("same"));
    const AXUIElement same = *holder.value();
    // Equal values are not skipped. The holder takes a new reference and hands its old one to the
    // queue, hence one job, and the element survives the exchange.
    holder.setValue(same);
    EXPECT_EQ(rt.pendingJobs(), 1u);
    rt.runUntilIdle();
    EXPECT_FALSE(released(same)) << "the holder still has it";
    EXPECT_EQ(holder.value(), same);
}

TEST_F(DeferredRelease, OtherReferencesKeepTheElement) {
    ReleaseDeferredToMainThread<AXUIElement> holder;
    AXUIElement e = AXUIElement::makeOpaque("shared");
    holder.setValue(e);
    holder.setValue(std::nullopt);
    rt.runUntilIdle();
    EXPECT_FALSE(released(e));  // the hand-off gives up only the holder's reference
    // Setting the value raised the count from 1 to 2; the deferred job brings it back to 1, the
    // reference of the local variable.
    EXPECT_EQ(e.retainCount(), 1);
}

// --- AXObserverDeferredRelease ---

TEST_F(DeferredRelease, ADroppedObserverLeavesTheLoopOnTheNextTurnAndGoes300msLater) {
    AXObserverDeferredRelease holder;
    CFRunLoopSourceRef source;
    std::uint64_t id;
    {
        AXObserver observer = AXObserver::makeOpaque("focus");
        id = observer.handleId();
        source = AXObserverGetRunLoopSource(observer);
        CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
        holder.setValue(observer);
    }
    holder.setValue(std::nullopt);
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));  // not inline
    // Read before the queue runs. The exact 300 ms expected below holds because running until idle
    // does not move the manual clock; only advance does.
    const Clock::time_point removedAt = Clock::now();
    rt.runUntilIdle();
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
    EXPECT_FALSE(released(id));
    // 299 ms and then 1 ms more bracket the delay, so a release that came early by a millisecond
    // would fail here.
    rt.advance(299ms);
    EXPECT_FALSE(released(id));
    rt.advance(1ms);
    auto r = AXReleaseLog::find(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->time - removedAt, 300ms);
    EXPECT_TRUE(r->onMainThread);
    EXPECT_FALSE(source->isValid());  // released observers deliver nothing more
}

TEST_F(DeferredRelease, NotificationsStopWithTheSourceBeforeTheObserverGoes) {
    AXObserverDeferredRelease holder;
    AXObserver observer = AXObserver::makeOpaque("value");
    CFRunLoopSourceRef source = observer.runLoopSource();
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    holder.setValue(observer);
    int delivered = 0;
    source->signal([&] { ++delivered; });
    rt.runUntilIdle();
    EXPECT_EQ(delivered, 1);
    holder.setValue(std::nullopt);
    // Drops the test's own reference, leaving the holder's deferred one as the last.
    observer = AXObserver();
    rt.runUntilIdle();  // source removed; the observer is alive for 0.3 s more
    source->signal([&] { ++delivered; });
    // 100 ms is well inside the 300 ms delay, so the missing delivery is due to the removed source
    // and not to a released observer.
    rt.advance(100ms);
    EXPECT_EQ(delivered, 1);
    // Lets the delayed release happen before the fixture goes.
    rt.advance(1s);
}

TEST_F(DeferredRelease, ReplacingAnObserverReleasesTheOldOneOnly) {
    AXObserverDeferredRelease holder;
    std::uint64_t oldId, newId;
    {
        AXObserver a = AXObserver::makeOpaque("old");
        AXObserver b = AXObserver::makeOpaque("new");
        oldId = a.handleId();
        newId = b.handleId();
        holder.setValue(a);
        holder.setValue(b);
        EXPECT_EQ(holder.value(), b);
    }
    // One second covers both the removal turn and the 300 ms delay. The new observer stays because
    // the holder, declared outside the block, still has it.
    rt.advance(1s);
    EXPECT_TRUE(released(oldId));
    EXPECT_FALSE(released(newId));
}

TEST_F(DeferredRelease, DestroyingAnObserverHolderReleasesItsObserverThatWay) {
    std::uint64_t id;
    {
        AXObserverDeferredRelease holder(AXObserver::makeOpaque("held"));
        id = holder.value()->handleId();
    }
    // Running the queue without moving the clock completes only the first stage; the release
    // itself needs the 300 ms below.
    rt.runUntilIdle();
    EXPECT_FALSE(released(id));
    rt.advance(300ms);
    EXPECT_TRUE(released(id));
}

TEST_F(DeferredRelease, AnObserverHolderHoldingNothingSchedulesNothing) {
    { AXObserverDeferredRelease holder; }
    AXObserverDeferredRelease holder;
    holder.setValue(std::nullopt);
    EXPECT_EQ(rt.pendingJobs(), 0u);
}

TEST(DeferredReleaseThreaded, ReleasesHappenOnTheMainThread) {
    AXReleaseLog::clear();
    testing::ThreadedHarness h;
    SerialExecutor actor("tracker");
    std::uint64_t elementId = 0, observerId = 0;
    // Both ways out are taken within the actor's turn: the element leaves by replacement, the
    // observer when its holder is destroyed at the end of the block.
    actor.sync([&] {
        ReleaseDeferredToMainThread<AXUIElement> elements(AXUIElement::makeOpaque("element"));
        AXObserverDeferredRelease observers(AXObserver::makeOpaque("observer"));
        elementId = elements.value()->handleId();
        observerId = observers.value()->handleId();
        elements.setValue(AXUIElement::makeOpaque("replacement"));
    });
    ASSERT_TRUE(h.waitFor([&] { return released(elementId) && released(observerId); }));
    // The wait above has already found both entries, so the lookups can be dereferenced without
    // another check.
    for (auto id : {elementId, observerId}) {
        auto r = AXReleaseLog::find(id);
        EXPECT_TRUE(r->onMainThread);
        EXPECT_EQ(r->executorLabel, kMainQueueLabel);
    }
}

// --- TestHelper ---

TEST(TestHelper, IsRunningTestsUnderTheTestExecutablesAndStaysSo) {
    EXPECT_TRUE(TestHelper::isRunningTests());
    // Asked a second time because the answer must not change after the first call.
    EXPECT_TRUE(TestHelper::isRunningTests());
}

}  // namespace
}  // namespace quillet
