/*
 * Checks how the main run loop holds back and delivers a source's jobs, with ManualRuntime turning
 * the main queue by hand. Each test signals a source, changes its modes, the loop's mode or its
 * lifetime, and calls runUntilIdle to see what gets through. Since a held job causes no error,
 * tests look at counters, recorded order or pendingCount. The run loop belongs to the installed
 * runtime, so a runtime must exist before RunLoop::main() is used.
 */
#include "platform/concurrency/run_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/main_queue_exception_handler.h"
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
    // signal() queues even when called on the main thread with the source already active.
    EXPECT_FALSE(ran);
    rt.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

// The first drain finds the source outside the loop and leaves both jobs where they are. Adding it
// schedules a new drain, so no further signal is needed.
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
        // Leaving this scope pops the mode and schedules the source again, which is why the later
        // runUntilIdle delivers the notification without another signal.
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
    // Each pass signals once and drains inside the scope, so a mode missing from the common set
    // would leave ran short of 3 for that pass, unless a later mode let the held job through.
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
    // The drain for this signal is already posted. It still runs, finds the source inactive and
    // leaves the job unrun.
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
    // The queued job and its token copy are destroyed inside the invalidate call, not at a later
    // turn.
    EXPECT_EQ(token.use_count(), 1);
    source->signal([&ran] { ++ran; });  // ignored
    auto other = CFRunLoopSource::create();
    RunLoop::main().addSource(other, kCFRunLoopDefaultMode);
    other->signal([&ran] { ++ran; });
    // The loop holds a weak pointer, so this was the last owner. The posted drain then finds no
    // source to run.
    other.reset();
    rt.runUntilIdle();
    EXPECT_EQ(ran, 0);
}

// The first job posts to the main queue while it runs, and the source asks for its next turn after
// the job returns. The posted job is therefore ahead of "second"; draining both source jobs in one
// turn would put it last.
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

TEST(RunLoop, RemovingACommonModesSourceFromOneModeKeepsTheOthers) {
    ManualRuntime rt;
    auto source = CFRunLoopSource::create();
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
    // Takes away one of the modes the common set was expanded into. The signal below is held in
    // the default mode, then delivered once the modal scope makes another remaining mode current.
    CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, NSModalPanelRunLoopMode));
    int ran = 0;
    source->signal([&] { ++ran; });
    rt.runUntilIdle();
    EXPECT_EQ(ran, 0);  // no longer in the default mode
    {
        RunLoopModeScope modal(NSModalPanelRunLoopMode);
        rt.runUntilIdle();
        EXPECT_EQ(ran, 1);
    }
    // Removing by the set's name clears the modes that are left, the tracking mode among them.
    CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, NSEventTrackingRunLoopMode));
}

// Runs the same failure twice. With a handler the exception goes to it and a single drain reaches
// the second job. Without one the exception leaves runUntilIdle, so a second call is needed to run
// the rest. In both cases the throwing job is gone from the queue and the next one runs once.
TEST(RunLoop, AJobThatThrowsDoesNotHoldBackTheSourcesOtherJobs) {
    for (const bool handled : {false, true}) {
        SCOPED_TRACE(handled ? "with a main-queue handler" : "without a handler");
        ManualRuntime rt;
        int caught = 0;
        MainQueueExceptionHandler previous;
        if (handled) previous = setMainQueueExceptionHandler([&](std::exception_ptr) { ++caught; });
        auto source = CFRunLoopSource::create();
        RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
        int ran = 0;
        source->signal([] { throw std::runtime_error("callback failed"); });
        source->signal([&] { ++ran; });
        if (handled) {
            rt.runUntilIdle();
            EXPECT_EQ(caught, 1);
            // Puts back the handler that was set before, so this one, which refers to the local
            // caught, isn't kept past the loop pass.
            setMainQueueExceptionHandler(std::move(previous));
        } else {
            EXPECT_THROW(rt.runUntilIdle(), std::runtime_error);
            rt.runUntilIdle();
        }
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(source->pendingCount(), 0u);
    }
}

TEST(RunLoop, EachRuntimeHasItsOwnMainRunLoop) {
    auto source = CFRunLoopSource::create();
    {
        ManualRuntime rt;
        RunLoop::main().addSource(source, kCFRunLoopDefaultMode);
        // Never popped: the mode has to disappear together with its runtime's loop, as must the
        // source's registration, although the source itself lives on.
        RunLoop::main().pushMode(NSModalPanelRunLoopMode);
    }
    ManualRuntime rt;
    EXPECT_FALSE(RunLoop::main().containsSource(source, kCFRunLoopDefaultMode));
    EXPECT_EQ(RunLoop::main().currentMode(), kCFRunLoopDefaultMode);
}

}  // namespace
}  // namespace quillet
