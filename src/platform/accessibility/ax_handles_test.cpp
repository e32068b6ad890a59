/*
 * Checks that handles share ownership and that the final release is logged with its place and
 * time, using a manual runtime whose clock moves only on request.
 */
#include <gtest/gtest.h>

#include "platform/accessibility/ax_observer.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(AXHandles, CopiesShareOneElementAndTheLastOneReleasesIt) {
    ManualRuntime rt;
    // The log is shared by the whole process, so records from earlier tests are dropped first.
    AXReleaseLog::clear();
    AXUIElement a = AXUIElement::makeOpaque("field");
    AXUIElement b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.retainCount(), 2);
    // Equality follows identity, not the label.
    EXPECT_NE(a, AXUIElement::makeOpaque("field"));
    // Taken now, because no handle will be left to ask after the release.
    const std::uint64_t id = a.handleId();
    a = AXUIElement();
    EXPECT_FALSE(a);
    EXPECT_FALSE(AXReleaseLog::find(id));
    // Two seconds separate the two drops, so the recorded time proves that the second one made the
    // record.
    rt.advance(std::chrono::seconds(2));
    b = AXUIElement();
    auto r = AXReleaseLog::find(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, AXHandleRelease::Kind::element);
    EXPECT_EQ(r->label, "field");
    EXPECT_TRUE(r->onMainThread);  // the test body
    EXPECT_EQ(r->time, ManualRuntime::kInitialNow + std::chrono::seconds(2));
}

TEST(AXHandles, AReleaseOnAnActorIsRecordedAsOffMain) {
    ManualRuntime rt;
    AXReleaseLog::clear();
    SerialExecutor actor("reader");
    std::uint64_t id = 0;
    actor.enqueue([&] {
        AXUIElement e = AXUIElement::makeOpaque("temp");
        id = e.handleId();
    });
    // Lets the queued work finish; id gets its value inside it.
    rt.runUntilIdle();
    auto r = AXReleaseLog::find(id);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->onMainThread);
    EXPECT_EQ(r->executorLabel, "reader");
}

TEST(AXHandles, AnObserverHasARunLoopSourceThatDiesWithIt) {
    ManualRuntime rt;
    AXObserver observer = AXObserver::makeOpaque("app");
    CFRunLoopSourceRef source = AXObserverGetRunLoopSource(observer);
    ASSERT_TRUE(source);
    EXPECT_EQ(source, observer.runLoopSource());
    EXPECT_TRUE(source->isValid());
    // The test's own reference keeps the source object around, so it can still be asked after its
    // observer has gone.
    observer = AXObserver();
    EXPECT_FALSE(source->isValid());
    EXPECT_FALSE(AXObserverGetRunLoopSource(AXObserver()));
}

}  // namespace
}  // namespace quillet
