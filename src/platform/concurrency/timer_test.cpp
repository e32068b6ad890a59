#include "platform/concurrency/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

Duration sinceStart() { return Clock::now() - ManualRuntime::kInitialNow; }

TEST(Timer, AOneShotTimerFiresOnceAndIsThenInvalid) {
    ManualRuntime rt;
    std::vector<Duration> fired;
    auto timer = Timer::scheduled(mainQueue(), 300ms, false, [&](Timer&) { fired.push_back(sinceStart()); });
    EXPECT_TRUE(timer->isValid());
    EXPECT_EQ(timer->fireDate(), ManualRuntime::kInitialNow + 300ms);
    rt.advance(299ms);
    EXPECT_TRUE(fired.empty());
    rt.advance(1s);
    EXPECT_EQ(fired, (std::vector<Duration>{300ms}));
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, ARepeatingTimerFiresAtMultiplesOfItsInterval) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    std::vector<Duration> fired;
    auto timer = Timer::scheduled(actor, 100ms, true, [&](Timer&) { fired.push_back(sinceStart()); });
    rt.advance(350ms);
    EXPECT_EQ(fired, (std::vector<Duration>{100ms, 200ms, 300ms}));
    EXPECT_EQ(timer->fireDate(), ManualRuntime::kInitialNow + 400ms);
    timer->invalidate();
    rt.advance(1s);
    EXPECT_EQ(fired.size(), 3u);
}

TEST(Timer, ALateRepeatingTimerDoesNotCatchUp) {
    ManualRuntime rt;
    std::vector<Duration> fired;
    auto timer = Timer::scheduled(mainQueue(), 100ms, true, [&](Timer&) { fired.push_back(sinceStart()); });
    mainQueue().enqueueAfter(50ms, [] { blockFor(300ms); });  // the main thread is busy until 350 ms
    rt.advance(500ms);
    // 350 (late, once), then the next multiple ahead: 400, 500.
    EXPECT_EQ(fired, (std::vector<Duration>{350ms, 400ms, 500ms}));
    timer->invalidate();
}

TEST(Timer, InvalidateReleasesTheCallback) {
    ManualRuntime rt;
    auto token = std::make_shared<int>(0);
    auto timer = Timer::scheduled(mainQueue(), 1s, true, [token](Timer&) {});
    EXPECT_EQ(token.use_count(), 2);
    timer->invalidate();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, TheRuntimeKeepsAScheduledTimerAlive) {
    ManualRuntime rt;
    int fired = 0;
    Timer::scheduled(mainQueue(), 10ms, false, [&](Timer&) { ++fired; });  // handle dropped
    rt.advance(10ms);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, AMainTimerWaitsOutAModalModeAndFiresOnce) {
    ManualRuntime rt;
    std::vector<Duration> fired;
    auto timer = Timer::scheduled(mainQueue(), 100ms, true, [&](Timer&) { fired.push_back(sinceStart()); });
    RunLoop::main().pushMode(NSModalPanelRunLoopMode);
    rt.advance(450ms);
    EXPECT_TRUE(fired.empty());
    RunLoop::main().popMode();
    rt.runUntilIdle();
    EXPECT_EQ(fired, (std::vector<Duration>{450ms}));
    rt.advance(50ms);
    EXPECT_EQ(fired, (std::vector<Duration>{450ms, 500ms}));
    timer->invalidate();
}

TEST(Timer, ACommonModesTimerFiresDuringAModalMode) {
    ManualRuntime rt;
    int fired = 0;
    auto timer = Timer::scheduled(mainQueue(), 100ms, false, kCFRunLoopCommonModes, 10ms, [&](Timer&) { ++fired; });
    RunLoopModeScope modal(NSModalPanelRunLoopMode);
    rt.advance(100ms);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, FireRunsTheCallbackNowAndKeepsTheSchedule) {
    ManualRuntime rt;
    int fired = 0;
    auto repeating = Timer::scheduled(mainQueue(), 100ms, true, [&](Timer&) { ++fired; });
    repeating->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(repeating->isValid());
    rt.advance(100ms);
    EXPECT_EQ(fired, 2);
    repeating->invalidate();

    auto once = Timer::scheduled(mainQueue(), 100ms, false, [&](Timer&) { ++fired; });
    once->fire();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(once->isValid());
    rt.advance(1s);
    EXPECT_EQ(fired, 3);
}

TEST(Timer, TheCallbackMayInvalidateItsTimer) {
    ManualRuntime rt;
    int fired = 0;
    auto timer = Timer::scheduled(mainQueue(), 10ms, true, [&](Timer& t) {
        ++fired;
        t.invalidate();
    });
    rt.advance(100ms);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, AOneShotTimerWhoseCallbackThrowsIsSpentAllTheSame) {
    ManualRuntime rt;
    auto token = std::make_shared<int>(0);
    auto scheduled = Timer::scheduled(mainQueue(), 10ms, false, [token](Timer&) { throw std::runtime_error("x"); });
    EXPECT_THROW(rt.advance(10ms), std::runtime_error);
    EXPECT_FALSE(scheduled->isValid());
    EXPECT_EQ(token.use_count(), 1);  // the callback was released

    auto fired = Timer::scheduled(mainQueue(), 1s, false, [token](Timer&) { throw std::runtime_error("x"); });
    EXPECT_THROW(fired->fire(), std::runtime_error);
    EXPECT_FALSE(fired->isValid());
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace quillet
