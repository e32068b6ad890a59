/*
 * Runs the window list calls and the ScreenCaptureKit calls against a simulated desktop. The first
 * fixture puts two Mail windows and one of this program on it, and the tests compare lists and
 * images with those frames, layers and permissions. The second fixture adds a helper that drives a
 * coroutine to its end, so asynchronous captures can be checked in straight-line code. Permissions
 * and failure switches are changed during a test, and where one test covers several failures it
 * clears each switch before the next.
 */
#include "platform/appkit/cg_window_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/appkit/ns_window.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/appkit/screen_capture_kit.h"
#include "platform/ns_error.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class WindowListTest : public sim::SimTest {
protected:
    // Members are initialized in declaration order, so the application exists before its windows
    // are added. The order matters for stacking too: the list is expected as draft, mine, inbox,
    // with draft first for its layer 3 and mine ahead of inbox as the later of two windows on the
    // same layer.
    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail", .pid = 700});
    sim::SimWindow& inbox = mail.addWindow({.title = "Inbox", .frame = {100, 80, 800, 500}});
    sim::SimWindow& draft = mail.addWindow({.title = "Draft", .frame = {300, 200, 500, 400.5}, .layer = 3});
    sim::SimWindow& mine = sim.desktop().ownApplication().addWindow({.title = "Ours", .frame = {0, 600, 200, 100}});

    // Reduces a list to its window numbers, so that one comparison checks both the choice and the
    // order. A missing number key throws from at and fails the test.
    static std::vector<std::int64_t> numbers(const std::vector<PropertyList::Dictionary>& list) {
        std::vector<std::int64_t> out;
        for (const auto& entry : list) out.push_back(*entry.at(kCGWindowNumber).as<std::int64_t>());
        return out;
    }
    static std::int64_t number(const sim::SimWindow& w) { return w.windowNumber(); }
};

// Front to back (a higher layer in front), with every key; the options choose the windows.
TEST_F(WindowListTest, DescriptionsFollowTheOptions) {
    const auto visible =
        CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0);
    ASSERT_TRUE(visible);
    ASSERT_EQ(numbers(*visible), (std::vector{number(draft), number(mine), number(inbox)}));
    const auto& d = visible->front();
    EXPECT_EQ(d.at(kCGWindowOwnerPID), PropertyList(700));
    EXPECT_EQ(d.at(kCGWindowOwnerName), PropertyList("Mail"));
    EXPECT_EQ(d.at(kCGWindowName), PropertyList("Draft"));
    EXPECT_EQ(d.at(kCGWindowLayer), PropertyList(3));
    // The window was added without a sharing state, so 1, kCGWindowSharingReadOnly, is the
    // simulator's default.
    EXPECT_EQ(d.at(kCGWindowSharingState).as<int>(), 1);
    EXPECT_EQ(d.at(kCGWindowAlpha).as<double>(), 1.0);
    EXPECT_EQ(d.at(kCGWindowIsOnscreen), PropertyList(true));
    const auto* bounds = d.at(kCGWindowBounds).getIf<PropertyList::Dictionary>();
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->at("X").as<int>(), 300);
    EXPECT_EQ(bounds->at("Width").as<int>(), 500);
    EXPECT_EQ(bounds->at("Height").as<int>(), std::nullopt) << "400.5 points are no integer";

    // Off screen from here on, the inbox separates the options that require a visible window from
    // those that do not.
    inbox.minimize();
    struct Case {
        const char* name;
        std::uint32_t option;
        CGWindowID relativeTo;
        std::vector<std::int64_t> expected;
    };
    // Relative to draft at the front, below covers mine and inbox, but inbox is off screen and
    // only mine remains. Including alone still finds inbox.
    const std::vector<Case> cases{
        {"on screen only", kCGWindowListOptionOnScreenOnly, 0, {number(draft), number(mine)}},
        {"all, off screen too", kCGWindowListOptionAll, 0, {number(draft), number(mine), number(inbox)}},
        {"one window, off screen or not", kCGWindowListOptionIncludingWindow, inbox.windowNumber(), {number(inbox)}},
        {"below", kCGWindowListOptionOnScreenBelowWindow, draft.windowNumber(), {number(mine)}},
        {"above, with the window",
         kCGWindowListOptionOnScreenAboveWindow | kCGWindowListOptionIncludingWindow,
         mine.windowNumber(),
         {number(draft), number(mine)}},
        {"a window that does not exist", kCGWindowListOptionIncludingWindow, 4242, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = CGWindowListCopyWindowInfo(c.option, c.relativeTo);
        // The list must be present even for the window that does not exist: no match is an empty
        // list, not a failure.
        ASSERT_TRUE(list);
        EXPECT_EQ(numbers(*list), c.expected);
    }
    const auto all = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, 0);
    EXPECT_EQ(all->back().at(kCGWindowIsOnscreen), PropertyList(false));
}

// Without screen recording other applications' windows are listed without names and ours keep
// theirs; nothing asks for the permission.
TEST_F(WindowListTest, WithoutScreenRecordingOnlyOurWindowsAreNamed) {
    sim.desktop().permissions().screenRecording = false;
    const auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, 0);
    ASSERT_TRUE(list);
    // The missing permission takes away names, not windows, so the count stays at three. Ours is
    // in the middle, between the two Mail windows.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_FALSE((*list)[0].contains(kCGWindowName));
    EXPECT_EQ((*list)[1].at(kCGWindowName), PropertyList("Ours"));
    EXPECT_EQ((*list)[1].at(kCGWindowOwnerPID), PropertyList(::getpid()));
    EXPECT_FALSE((*list)[2].contains(kCGWindowName));
    // Checked before the requests below, while the count can only come from the list call.
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);

    // A request is recorded; it grants the permission only where the test says so.
    EXPECT_FALSE(CGRequestScreenCaptureAccess());
    // Setting this grants nothing yet, as the preflight that follows shows; the next request does.
    // Both requests count, the refused one included.
    sim.desktop().permissions().screenRecordingGrantedOnRequest = true;
    EXPECT_FALSE(CGPreflightScreenCaptureAccess());
    EXPECT_TRUE(CGRequestScreenCaptureAccess());
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 2);
}

// Each path fails on its own; a window nobody may capture is listed with its flag and leaves
// an empty place in captures.
TEST_F(WindowListTest, FailuresPerPathAndWindowsThatMayNotBeCaptured) {
    auto& server = sim.desktop().windowServer();
    // With the list failing, the image call must still work, and then the reverse. Passing false
    // ends a failure, so the two never overlap.
    server.fail(sim::SimCapturePath::windowList);
    EXPECT_FALSE(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, 0));
    // The image option 9 is kCGWindowImageBoundsIgnoreFraming (1) plus
    // kCGWindowImageBestResolution (8).
    EXPECT_TRUE(CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionIncludingWindow, inbox.windowNumber(), 9));
    server.fail(sim::SimCapturePath::windowList, false);
    server.fail(sim::SimCapturePath::windowImage);
    EXPECT_FALSE(CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionIncludingWindow, inbox.windowNumber(), 9));
    EXPECT_TRUE(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, 0));
    server.fail(sim::SimCapturePath::windowImage, false);

    // Sharing state 0 is kCGWindowSharingNone.
    sim::SimWindow& hidden = mail.addWindow({.title = "Secret", .frame = {100, 80, 300, 200}, .sharingState = 0});
    const auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, hidden.windowNumber());
    EXPECT_EQ(list->front().at(kCGWindowSharingState), PropertyList(0));
    const auto image =
        CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionIncludingWindow, hidden.windowNumber(), 9);
    // The capture succeeds with an image of the full size, 300 points at two pixels each, but with
    // no text and a first pixel whose alpha is 0.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 600u);
    EXPECT_TRUE(image->textAnnotations().empty());
    EXPECT_EQ(image->pixelData()[3], 0) << "transparent";
}

// Adds run, which turns a coroutine's outcome into a plain value, so a test can look at a result
// or a thrown NSError in the same way.
class ScreenCaptureKitTest : public WindowListTest {
protected:
    template <class T>
    std::variant<T, NSError> run(std::function<Task<T>()> body) {
        // Stays empty until the body returns or throws an NSError, which tells an unfinished task
        // from both outcomes.
        std::optional<std::variant<T, NSError>> out;
        auto task = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
            try {
                T value = co_await body();
                out.emplace(std::move(value));
            } catch (const NSError& error) {
                out.emplace(error);
            }
        });
        // The spawned task holds references to body and out, so it has to finish before this
        // function returns.
        runtime.runUntilIdle();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one. The fallback error below serves the unfinished case.
        EXPECT_TRUE(task.isFinished());
        return std::move(out).value_or(NSError("none", 0, "did not finish"));
    }
};

// The shareable windows, a filter for one and its screenshot at the filter's scale, made on
// the global executor; the awaiting task goes on on its own queue.
TEST_F(ScreenCaptureKitTest, ShareableContentFilterAndScreenshot) {
    // Two screens side by side with different scales. The new window starts at x 1500, past the
    // edge at 1440, so its scale must come from the second screen.
    sim.desktop().setScreens({sim::ScreenSpec{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2},
                              sim::ScreenSpec{.frame = {1440, 0, 1280, 800}, .backingScaleFactor = 1}});
    sim::SimWindow& side = mail.addWindow({.title = "Side", .frame = {1500, 100, 300, 200}});
    auto content = run<SCShareableContent>([] { return SCShareableContent::current(); });
    ASSERT_TRUE(std::holds_alternative<SCShareableContent>(content));
    const auto& windows = std::get<SCShareableContent>(content).windows;
    // The three windows of the fixture and the one just added. Draft leads by its layer, and Side
    // comes next as the newest of the others.
    ASSERT_EQ(windows.size(), 4u);
    const SCWindow& draftWindow = windows[0];
    EXPECT_EQ(draftWindow.windowID, draft.windowNumber());
    EXPECT_EQ(draftWindow.title, "Draft");
    EXPECT_EQ(draftWindow.frame, (CGRect{300, 200, 500, 400.5}));
    EXPECT_EQ(draftWindow.owningApplication->processID, 700);
    EXPECT_EQ(draftWindow.owningApplication->bundleIdentifier, "com.apple.mail");
    EXPECT_TRUE(draftWindow.isOnScreen);

    const SCContentFilter filter(windows[1]);
    EXPECT_EQ(windows[1].windowID, side.windowNumber());
    EXPECT_EQ(filter.contentRect(), (CGRect{1500, 100, 300, 200}));
    EXPECT_EQ(filter.pointPixelScale(), 1);
    EXPECT_EQ(SCContentFilter(draftWindow).pointPixelScale(), 2);

    // Optional, so that a painter that never ran fails the comparison with false instead of
    // passing for one that ran off the main queue.
    std::optional<bool> paintedOnMain;
    side.addTextArea({.frame = CGRect{1510, 140, 200, 40}, .text = "hi"});
    sim.desktop().windowServer().setPainter(
        side.addButton("OK", {}, CGRect{1510, 250, 60, 24}),
        [&](const sim::SimElementPaint&) { paintedOnMain = mainQueue().isCurrent(); });
    SCStreamConfiguration configuration;
    // Twice the filter's 300 by 200 points, although its screen has a scale of 1, so the requested
    // size and not the screen must set the drawing scale.
    configuration.width = 600;
    configuration.height = 400;
    configuration.shouldBeOpaque = true;
    configuration.showsCursor = false;
    configuration.captureResolution = SCCaptureResolutionType::best;
    std::optional<bool> continuedOnMain;
    auto shot = run<CGImage>([&]() -> Task<CGImage> {
        CGImage image = co_await SCScreenshotManager::captureImage(filter, configuration);
        // Read after the await, to see which queue the coroutine resumes on. The flag is captured
        // by reference, which works because run finishes the task first.
        continuedOnMain = mainQueue().isCurrent();
        co_return image;
    });
    ASSERT_TRUE(std::holds_alternative<CGImage>(shot));
    const CGImage& image = std::get<CGImage>(shot);
    EXPECT_EQ(image.width(), 600u);
    EXPECT_EQ(image.height(), 400u);
    EXPECT_EQ(image.alphaInfo(), CGImageAlphaInfo::noneSkipLast);
    ASSERT_EQ(image.textAnnotations().size(), 2u);
    EXPECT_EQ(image.textAnnotations()[1].string, "hi");
    // The text area starts 10 points inside the window, 1510 - 1500, and doubling makes that 20
    // pixels.
    EXPECT_NEAR(image.textAnnotations()[1].rect.minX(), 20, 1e-6) << "at twice the points";
    EXPECT_EQ(paintedOnMain, false) << "drawn on the global executor";
    EXPECT_EQ(continuedOnMain, true);

    // With no size the filter's content at its scale.
    auto natural = run<CGImage>([&] { return SCScreenshotManager::captureImage(SCContentFilter(draftWindow), {}); });
    ASSERT_TRUE(std::holds_alternative<CGImage>(natural));
    // Draft is 500 by 400.5 points on the screen of scale 2, which gives 1000 by 801 pixels.
    EXPECT_EQ(std::get<CGImage>(natural).width(), 1000u);
    EXPECT_EQ(std::get<CGImage>(natural).height(), 801u);
}

// This program's windows are shareable content too, even though the list is read on the
// global executor rather than the main thread.
TEST_F(ScreenCaptureKitTest, OurWindowsAreShareableToo) {
    NSWindow overlay(CGRect(10, 700, 50, 20), NSWindow::borderless);
    // Far above draft's layer 3, so the overlay has to be the first window in the list.
    overlay.setLevel(NSWindow::Level{200});
    overlay.orderFrontRegardless();
    auto content = run<SCShareableContent>([] { return SCShareableContent::current(); });
    ASSERT_TRUE(std::holds_alternative<SCShareableContent>(content));
    const auto& windows = std::get<SCShareableContent>(content).windows;
    ASSERT_FALSE(windows.empty());
    const SCWindow& ours = windows.front();
    EXPECT_EQ(ours.windowID, overlay.windowNumber());
    // NSWindow measures from the bottom left and the list from the top left: 900 - 700 - 20 = 180.
    EXPECT_EQ(ours.frame, (CGRect{10, 180, 50, 20}));  // top-left on the 900-point screen
    EXPECT_EQ(ours.windowLayer, 200);
    EXPECT_TRUE(ours.isOnScreen);
    // Asserted first, because the next check reads through it.
    ASSERT_TRUE(ours.owningApplication);
    EXPECT_EQ(ours.owningApplication->processID, ::getpid());
    overlay.orderOut(nullptr);
}

TEST_F(ScreenCaptureKitTest, DeclinedAndFailedCapturesThrowTheFrameworksErrors) {
    // Built by hand instead of taken from the shareable content, so a screenshot can be tried for
    // a window that does not exist. The lambdas below capture it by reference, so each capture
    // uses the windowID set just before it.
    SCWindow window{.windowID = inbox.windowNumber(), .frame = {100, 80, 800, 500}};
    // Checks that the result is an error of the stream's domain and returns its code. A result
    // that is no error records a failure and gives 0.
    const auto code = [](const auto& result) {
        const NSError* error = std::get_if<NSError>(&result);
        EXPECT_TRUE(error && error->domain() == SCStreamErrorDomain);
        return error ? error->code() : 0;
    };
    auto& server = sim.desktop().windowServer();
    server.fail(sim::SimCapturePath::shareableContent);
    EXPECT_EQ(code(run<SCShareableContent>([] { return SCShareableContent::current(); })), SCStreamErrorFailedToStart);
    // Cleared before the screenshot switch is set, so the next error can only come from the
    // screenshot path.
    server.fail(sim::SimCapturePath::shareableContent, false);
    server.fail(sim::SimCapturePath::screenshot);
    EXPECT_EQ(code(run<CGImage>([&] { return SCScreenshotManager::captureImage(SCContentFilter(window), {}); })),
              SCStreamErrorFailedToStart);
    server.fail(sim::SimCapturePath::screenshot, false);
    window.windowID = 4242;
    EXPECT_EQ(code(run<CGImage>([&] { return SCScreenshotManager::captureImage(SCContentFilter(window), {}); })),
              SCStreamErrorFailedToStart)
        << "no such window";

    sim.desktop().permissions().screenRecording = false;
    // The real window again, so that the refusal comes from the missing permission and not from an
    // unknown number.
    window.windowID = inbox.windowNumber();
    EXPECT_EQ(code(run<SCShareableContent>([] { return SCShareableContent::current(); })), SCStreamErrorUserDeclined);
    EXPECT_EQ(code(run<CGImage>([&] { return SCScreenshotManager::captureImage(SCContentFilter(window), {}); })),
              SCStreamErrorUserDeclined);
    // A declined capture throws without asking the user for the permission.
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
}

}  // namespace
}  // namespace quillet
