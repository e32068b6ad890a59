// The typed-key stream on the simulated desktop: keys typed on the simulated keyboard reach the
// completion manager's per-key handler through the chosen monitor, the stream and its consumer
// task on CompletionManagerActor; the stops detach, finish and drop what they should.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/cfm.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/nfm.h"
#include "diagnostics/signposts/signposts.h"
#include "platform/events/event_routing.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

class TypedKeyStreamTest : public testing_support::KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
        manager->active = true;
    }
    void TearDown() override {
        if (manager) onActor([this] { manager->stopInputEvents(); });
        manager.reset();
        CompletionManager::keystrokeTrackingEnabledSetting().reset();
        CompletionManager::keystrokeMonitorKindSetting().reset();
        Signposts::osSignpostsEnabled().reset();
        Signposts::timelineEnabled().reset();
        CompletionManager::keystrokeMonitorName().withLock([](auto& name) { name.reset(); });
        runtime.runUntilIdle();
        KeyboardTest::TearDown();
    }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    void start() {
        onActor([this] { manager->startKeystrokeMonitoring(); });
    }
    void type(std::string_view text) {
        sim.desktop().keyboard().type(text);
        runtime.runUntilIdle();
    }
    // A digit is a breaking key: the handler marks the expected edits stale, so a key that
    // reached it shows.
    bool breakingKeyReachesHandler() {
        manager->pendingEditsStale = false;
        type("1");
        return manager->pendingEditsStale;
    }
    std::optional<std::string> monitorName() const { return CompletionManager::keystrokeMonitorName().value(); }

    std::shared_ptr<CompletionManager> manager;
};

TEST_F(TypedKeyStreamTest, NoSwitchOnMeansNoStreamNoTaskNoMonitor) {
    CompletionManager::keystrokeTrackingEnabledSetting().setValue(false);
    const int taps = EventRouting::tapCount();
    const int monitors = EventRouting::globalMonitorCount();
    start();
    EXPECT_FALSE(manager->inputEventsContinuation);
    EXPECT_FALSE(manager->inputEventsTask);
    EXPECT_FALSE(manager->cgInputMonitor);
    EXPECT_FALSE(manager->nsInputMonitor);
    EXPECT_EQ(EventRouting::tapCount(), taps);
    EXPECT_EQ(EventRouting::globalMonitorCount(), monitors);
    EXPECT_FALSE(monitorName());
}

TEST_F(TypedKeyStreamTest, ASignpostSwitchAloneRunsTheStream) {
    CompletionManager::keystrokeTrackingEnabledSetting().setValue(false);
    for (PreferenceObserver<bool>* signpostSwitch : {&Signposts::osSignpostsEnabled(), &Signposts::timelineEnabled()}) {
        signpostSwitch->setValue(true);
        start();
        EXPECT_TRUE(manager->inputEventsTask);
        // With tracking off the handler stops after the first-keystroke record.
        EXPECT_FALSE(breakingKeyReachesHandler());
        onActor([this] { manager->stopInputEvents(); });
        signpostSwitch->setValue(false);
    }
}

TEST_F(TypedKeyStreamTest, TheMonitorKindChoosesTheMonitor) {
    struct Case {
        std::optional<std::string> kind;  // none: the default
        bool refuseTaps;
        bool tap;  // the tap in use, else the global monitor
    };
    const Case cases[] = {
        {std::nullopt, false, true},
        {std::string(CompletionManager::kGlobalMonitorKind), false, false},
        {std::string("anything else"), false, true},
        {std::string(""), false, true},
        {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.value_or("<default>") + (c.refuseTaps ? ", taps refused" : ""));
        if (c.kind) {
            CompletionManager::keystrokeMonitorKindSetting().setValue(*c.kind);
        } else {
            CompletionManager::keystrokeMonitorKindSetting().reset();
        }
        sim.desktop().input().refuseTaps(c.refuseTaps);
        start();
        EXPECT_EQ(manager->cgInputMonitor != nullptr, c.tap);
        EXPECT_EQ(manager->nsInputMonitor != nullptr, !c.tap);
        EXPECT_EQ(monitorName(),
                  std::string(c.tap ? CompletionManager::kEventTapName : CompletionManager::kGlobalMonitorName));
        EXPECT_TRUE(breakingKeyReachesHandler());
        onActor([this] { manager->stopInputEvents(); });
    }
}

TEST_F(TypedKeyStreamTest, TheFieldStopDetachesTheMonitorsAndTheNextStartReusesThem) {
    for (const std::string& kind : {std::string("eventTap"), std::string(CompletionManager::kGlobalMonitorKind)}) {
        SCOPED_TRACE(kind);
        CompletionManager::keystrokeMonitorKindSetting().setValue(kind);
        start();
        const std::shared_ptr<CFM> tap = manager->cgInputMonitor;
        const std::shared_ptr<NFM> monitor = manager->nsInputMonitor;
        const std::optional<AsyncStream<FTK>> stream = manager->inputEventsContinuation;
        const std::optional<TaskHandle<void>> consumer = manager->inputEventsTask;
        ASSERT_TRUE(stream && consumer);

        onActor([this] { manager->stopKeystrokeInput(); });
        EXPECT_TRUE(stream->isFinished());
        EXPECT_TRUE(consumer->isFinished());
        EXPECT_FALSE(manager->inputEventsContinuation);
        EXPECT_FALSE(manager->inputEventsTask);
        EXPECT_EQ(manager->cgInputMonitor, tap) << "kept for the next start";
        EXPECT_EQ(manager->nsInputMonitor, monitor);
        if (tap) {
            EXPECT_FALSE(tap->wantsEnabled());
        }
        EXPECT_FALSE(breakingKeyReachesHandler());

        start();
        EXPECT_EQ(manager->cgInputMonitor, tap);
        EXPECT_EQ(manager->nsInputMonitor, monitor);
        EXPECT_TRUE(breakingKeyReachesHandler());
        onActor([this] { manager->stopInputEvents(); });
    }
}

TEST_F(TypedKeyStreamTest, StopInputEventsInvalidatesTheTapAndDropsBothMonitors) {
    const int taps = EventRouting::tapCount();
    start();
    ASSERT_TRUE(manager->cgInputMonitor);
    EXPECT_EQ(EventRouting::tapCount(), taps + 1);
    const std::shared_ptr<CFM> tap = manager->cgInputMonitor;
    onActor([this] { manager->stopInputEvents(); });
    EXPECT_FALSE(manager->cgInputMonitor);
    EXPECT_FALSE(manager->nsInputMonitor);
    EXPECT_FALSE(tap->tap());
    EXPECT_EQ(EventRouting::tapCount(), taps);
    EXPECT_FALSE(breakingKeyReachesHandler());
}

TEST_F(TypedKeyStreamTest, AManagerLetGoEndsTheConsumerAndDropsQueuedKeys) {
    for (const bool keysQueued : {true, false}) {
        SCOPED_TRACE(keysQueued ? "keys queued" : "no key queued");
        if (!manager) {
            manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
            manager->active = true;
        }
        start();
        const std::optional<TaskHandle<void>> consumer = manager->inputEventsTask;
        const std::optional<AsyncStream<FTK>> stream = manager->inputEventsContinuation;
        ASSERT_TRUE(consumer && stream);
        if (keysQueued) {
            (void)stream->yield(FTK{"1", 18, false, 0, FTK::Source::cgTap});
            (void)stream->yield(FTK{"2", 19, false, 0, FTK::Source::cgTap});
        }
        const std::weak_ptr<CompletionManager> weak = manager;
        manager.reset();
        runtime.runUntilIdle();
        EXPECT_TRUE(weak.expired());
        EXPECT_TRUE(consumer->isFinished());
    }
}

}  // namespace
}  // namespace quillet
