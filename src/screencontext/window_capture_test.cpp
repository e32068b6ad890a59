#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_server.h"
#include "preferences/preference_observer.h"
#include "screencontext/screen_context_preference_keys.h"
#include "screencontext/text_field_context_capture.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Capture = TextFieldContextCapture;
using Context = Capture::ScreenshotContext;
using Keys = ScreenContextPreferenceKeys;
using sim::SimCapturePath;

void savePNG(const CGImage& image, const std::string& name) {
    ASSERT_TRUE(image.writePNG(testing::renderPath("screencontext_tests", name)));
}

class WindowCaptureTest : public sim::SimTest {
protected:
    void TearDown() override {
        for (std::string_view key : {Keys::screenshotCaptureMode, Keys::ocrScope, Keys::screenshotContextEnabled}) {
            MainAppPreferences::sharedInstance().removeValue(key);
        }
        MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::storeScreenshotImages);
        Capture::screenshotCaptureMode().reload();
        Capture::ocrScope().reload();
        Capture::screenshotContextEnabled().reload();
        HistorySettings::storeScreenshotImages().reload();
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }

    template <class T>
    T run(Task<T> task) {
        auto handle = Task<T>::spawn(mainQueue(), [&]() -> Task<T> { co_return co_await std::move(task); });
        runtime.runUntilIdle();
        EXPECT_TRUE(handle.isFinished());
        return handle.get();
    }
    Context capture(const sim::SimElement& element) {
        return run(Capture::captureScreenshotContext(element.element(), element.app().pid(), 0));
    }
    std::pair<std::size_t, std::size_t> recognisedSize() {
        const auto requests = sim.textRecognizer().requests();
        if (requests.empty()) return {0, 0};
        return {requests.back().width, requests.back().height};
    }
    static bool isEmpty(const Context& c) { return !c.screenshotText && !c.screenshotImage && !c.ocrMs; }

    // A chat window of 800 × 500 points at (100, 100) with two messages above its reply field.
    sim::SimApp& chat = sim.desktop().launch({.bundleIdentifier = "com.example.chat", .name = "Chat"});
    sim::SimWindow& window = [this]() -> sim::SimWindow& {
        auto& w = chat.addWindow({.title = "Team chat", .frame = {100, 100, 800, 500}});
        w.addStaticText("Meeting moved to room 12 10:42 AM", CGRect(130, 160, 500, 20));
        w.addStaticText("Bring the printed agenda please", CGRect(130, 220, 500, 20));
        return w;
    }();
    sim::SimElement& field = window.addTextField({.frame = CGRect(130, 540, 600, 28), .text = "Typed reply"});
    void focusField() {
        sim.desktop().activate(chat);
        chat.focus(field);
        runtime.runUntilIdle();
    }
};

TEST_F(WindowCaptureTest, AChatWindowAboveTheFocusedFieldGivesItsTextWithTheFieldPaintedOver) {
    HistorySettings::storeScreenshotImages().setValue(true);
    focusField();
    const int requestsBefore = sim.desktop().screenCaptureRequests();
    const Context context = capture(field);
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), requestsBefore + 1) << "asked at every capture";
    // The title bar, the two messages without their time; the field is painted over.
    EXPECT_EQ(context.screenshotText, "Team chat\nMeeting moved to room 12\nBring the printed agenda please");
    EXPECT_EQ(recognisedSize(), (std::pair<std::size_t, std::size_t>{1600, 1000})) << "the window at scale 2";
    ASSERT_TRUE(context.screenshotImage);
    savePNG(*context.screenshotImage, "chat_window_masked");

    Capture::ocrScope().setValue(OCRScope::aboveTextField);
    const Context band = capture(field);
    EXPECT_EQ(band.screenshotText, "Team chat\nMeeting moved to room 12\nBring the printed agenda please");
    // From the window's top to the field, 70 points beyond it on each side.
    EXPECT_EQ(recognisedSize(), (std::pair<std::size_t, std::size_t>{2 * 700, 2 * 440}));
}

TEST_F(WindowCaptureTest, TheFieldsWindowIsCapturedWithASheetInFront) {
    focusField();
    auto& sheet = chat.addWindow({.title = "", .frame = {300, 150, 400, 200}, .subrole = "AXDialog"});
    sheet.addStaticText("Save changes to the draft?", CGRect(320, 200, 300, 20));
    runtime.runUntilIdle();
    const auto list = Capture::windowList(chat.pid());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->front().at(Capture::kWindowNumberKey).as<std::uint32_t>(), sheet.windowNumber());
    const Context context = capture(field);
    EXPECT_EQ(recognisedSize(), (std::pair<std::size_t, std::size_t>{1600, 1000}));
    ASSERT_TRUE(context.screenshotText);
    EXPECT_NE(context.screenshotText->find("Meeting moved to room 12"), std::string::npos) << *context.screenshotText;
}

TEST_F(WindowCaptureTest, OnlyTheApplicationsOrdinaryWindowsQualify) {
    auto& other = sim.desktop().launch({.bundleIdentifier = "com.example.other", .name = "Other"});
    other.addWindow({.title = "Elsewhere", .frame = {0, 0, 300, 300}});
    auto& hidden = sim.desktop().launch({.bundleIdentifier = "com.example.private", .name = "Private"});
    auto& unshared = hidden.addWindow({.title = "Private", .frame = {0, 0, 300, 300}, .sharingState = 0});
    auto& secret = unshared.addTextField({.frame = CGRect(10, 100, 200, 22)});
    runtime.runUntilIdle();

    const auto list = Capture::windowList(chat.pid());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().at(Capture::kWindowNumberKey).as<std::uint32_t>(), window.windowNumber());
    EXPECT_EQ(Capture::windowList(hidden.pid()), std::vector<PropertyList::Dictionary>{}) << "sharing state 0";
    EXPECT_TRUE(isEmpty(capture(secret)));
    EXPECT_TRUE(sim.textRecognizer().requests().empty());

    sim.desktop().windowServer().fail(SimCapturePath::windowList);
    EXPECT_EQ(Capture::windowList(chat.pid()), std::nullopt);
    EXPECT_TRUE(isEmpty(capture(field)));
}

TEST_F(WindowCaptureTest, TheFrameworkFallsBackToTheWindowListImageInItsOwnMode) {
    focusField();
    const std::uint32_t number = window.windowNumber();
    using Mode = ScreenshotCaptureMode;

    Capture::screenshotCaptureMode().setValue(Mode::screenCaptureKit);
    auto framework = run(Capture::captureWindowImage(number));
    ASSERT_TRUE(framework.screenCaptureKitImage);
    EXPECT_EQ(framework.screenCaptureKitImage->width(), 1600u);
    EXPECT_FALSE(framework.legacyImage);
    EXPECT_FALSE(framework.screenCaptureKitDuration) << "timed only when both are taken";

    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    sim.desktop().windowServer().fail(SimCapturePath::shareableContent);
    auto fallback = run(Capture::captureWindowImage(number));
    EXPECT_FALSE(fallback.screenCaptureKitImage);
    ASSERT_TRUE(fallback.legacyImage);
    EXPECT_FALSE(fallback.legacyDuration);

    Capture::screenshotCaptureMode().setValue(Mode::both);
    auto both = run(Capture::captureWindowImage(number));
    EXPECT_TRUE(both.legacyImage);
    EXPECT_FALSE(both.screenCaptureKitImage) << "no fallback: the framework's image stays none";
    EXPECT_TRUE(both.legacyDuration);
    EXPECT_TRUE(both.screenCaptureKitDuration);

    sim.desktop().windowServer().fail(SimCapturePath::shareableContent, false);
    sim.desktop().windowServer().fail(SimCapturePath::screenshot);
    Capture::screenshotCaptureMode().setValue(Mode::screenCaptureKit);
    EXPECT_TRUE(run(Capture::captureWindowImage(number)).legacyImage) << "a failed screenshot falls back too";
    EXPECT_FALSE(run(Capture::captureWithScreenCaptureKit(999999))) << "a window it does not list";

    const auto lines = DLS::shared().state().entries;
    int noted = 0;
    for (const auto& line : lines) noted += line.find("Screen context:") != std::string::npos;
    EXPECT_GE(noted, 4) << "each failure leaves a line while a capture runs";
    for (const auto& line : lines) EXPECT_EQ(line.find("Meeting"), std::string::npos) << "never screen text";

    Capture::screenshotCaptureMode().setValue(Mode::legacy);
    auto legacy = run(Capture::captureWindowImage(number));
    EXPECT_TRUE(legacy.legacyImage);
    EXPECT_FALSE(legacy.screenCaptureKitImage);
}

TEST_F(WindowCaptureTest, NoImageOrNoPermissionGivesTheEmptyContext) {
    focusField();
    sim.desktop().windowServer().fail(SimCapturePath::windowImage);
    EXPECT_TRUE(isEmpty(capture(field)));
    sim.desktop().windowServer().fail(SimCapturePath::windowImage, false);

    sim.desktop().permissions().screenRecording = false;
    EXPECT_TRUE(isEmpty(capture(field)));
    EXPECT_TRUE(sim.textRecognizer().requests().empty());

    sim.desktop().permissions().screenRecording = true;
    Capture::screenshotContextEnabled().setValue(false);
    EXPECT_TRUE(isEmpty(capture(field))) << "switched off meanwhile";
}

}  // namespace
}  // namespace quillet
