#include "platform/concurrency/run_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(RunLoop, ASignalRunsOnALaterTurnOfTheMainQueue) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
    bool ran = false;
    bool onMain = false;
    source->signal([&] {
        ran = true;
        onMain = isMainThread() && mainQueue().isCurrent();
    });
    EXPECT_FALSE(ran);
    rt.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

TEST(RunLoop, ASourceNotInTheLoopHoldsItsJobsUntilAdded) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    int ran = 0;
    source->signal([&] { ++ran; });
    source->signal([&] { ++ran; });
    rt.runUntilIdle();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(source->pendingCount(), 2u);
    RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
    rt.runUntilIdle();
    EXPECT_EQ(ran, 2);
}

TEST(RunLoop, JobsWaitOutAModeTheSourceIsNotIn) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
    std::vector<std::string> ran;
    {
        RunLoopModeScope modal(NSModalPanelRunLoopMode);
        EXPECT_EQ(CFRunLoopCopyCurrentMode(CFRunLoopGetMain()), NSModalPanelRunLoopMode);
        source->signal([&] { ran.push_back("notification"); });
        mainQueue().enqueue([&] { ran.push_back("main job"); });  // the main queue itself keeps running
        rt.runUntilIdle();
        EXPECT_EQ(ran, (std::vector<std::string>{"main job"}));
    }
    EXPECT_EQ(RunLoop::main().currentMode(), kCFRunLoopDefaultMode);
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"main job", "notification"}));
}

TEST(RunLoop, CommonModesIncludeTheModalAndTrackingModes) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    RunLoop::main().addSource(source, kCFRunLoopCommonModes);
    int ran = 0;
    for (const auto& mode : {NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, kCFRunLoopDefaultMode}) {
        RunLoopModeScope scope(mode);
        source->signal([&] { ++ran; });
        rt.runUntilIdle();
    }
    EXPECT_EQ(ran, 3);
}

TEST(RunLoop, ARemovedSourceDeliversNothingMore) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
    int ran = 0;
    source->signal([&] { ++ran; });
    CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);  // before the turn
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
    rt.runUntilIdle();
    EXPECT_EQ(ran, 0);
}

TEST(RunLoop, InvalidatingOrDroppingASourceDropsItsJobs) {
    ManualRuntime rt;
    auto token = std::make_shared<int>(0);
    auto source = CFRunLoopSource::create();
    RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
    int ran = 0;
    source->signal([&ran, token] { ++ran; });
    CFRunLoopSourceInvalidate(source);
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    EXPECT_EQ(token.use_count(), 1);
    source->signal([&ran] { ++ran; });  // ignored
    auto other = CFRunLoopSource::create();
    RunLoop::main().addSource(other, kCFRunLoopDefaultMode);
    other->signal([&ran] { ++ran; });
    other.reset();
    rt.runUntilIdle();
    EXPECT_EQ(ran, 0);
}

TEST(RunLoop, OneJobPerTurn) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
    std::vector<std::string> ran;
    source->signal([&] {
        ran.push_back("first");
        mainQueue().enqueue([&] { ran.push_back("posted by first"); });
    });
    source->signal([&] { ran.push_back("second"); });
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by first", "second"}));
}

TEST(RunLoop, EachRuntimeHasItsOwnMainRunLoop) {
    auto source = CFRunLoopSource::create();
    {
        ManualRuntime rt;
        RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
        RunLoop::main().pushMode(NSModalPanelRunLoopMode);
    }
    ManualRuntime rt;
    EXPECT_FALSE(RunLoop::main().containsSource(source, kCFRunLoopDefaultMode));
    EXPECT_EQ(RunLoop::main().currentMode(), kCFRunLoopDefaultMode);
}

}  // namespace
}  // namespace quillet
