// The production recogniser on what the simulated window server draws: a chat window at two
// pixels per point (the default screen's), its reply field focused, captured and read as the
// screen context does it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/installed.h"
#include "platform/appkit/vision_tesseract.h"
#include "platform/sim/sim_test.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {
namespace {

using Capture = TextFieldContextCapture;
using Context = Capture::ScreenshotContext;

class TesseractIntegrationTest : public sim::SimTest {
protected:
    const ScopedInstall<std::shared_ptr<TextRecognitionBackend>> tesseract_{
        &TextRecognitionBackend::install, std::make_shared<TesseractTextRecognizer>()};
    sim::SimApp& chat = sim.desktop().launch({.bundleIdentifier = "com.example.chat", .name = "Chat"});
    sim::SimWindow& window = chat.addWindow({.title = "Team chat", .frame = {100, 100, 800, 500}});
};

TEST_F(TesseractIntegrationTest, AChatWindowAboveTheFocusedFieldIsReadWithoutItsTimesOrTheField) {
    ASSERT_TRUE(TesseractTextRecognizer::isAvailable());
    window.addStaticText("Meeting moved to room 12 10:42 AM", CGRect(130, 160, 500, 20));
    window.addStaticText("Bring the printed agenda please 10:44 AM", CGRect(130, 220, 500, 20));
    auto& field = window.addTextField({.frame = CGRect(130, 540, 600, 28), .text = "Typed reply stays private"});
    sim.desktop().activate(chat);
    chat.focus(field);
    runtime.runUntilIdle();
    auto task = Task<Context>::spawn(mainQueue(), [&]() -> Task<Context> {
        auto capturing = Capture::captureScreenshotContext(field.element(), chat.pid(), 0);
        co_return co_await std::move(capturing);
    });
    // Tesseract reads on the global executor, which the manual runtime runs on this thread.
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    const Context context = task.get();
    ASSERT_TRUE(context.screenshotText);
    const std::string& text = *context.screenshotText;
    EXPECT_NE(text.find("Meeting moved to room 12"), std::string::npos) << text;
    EXPECT_EQ(text.find("10:42"), std::string::npos) << text;
    EXPECT_EQ(text.find("Typed reply"), std::string::npos) << "the field is painted over: " << text;
    EXPECT_TRUE(context.ocrMs);
}

}  // namespace
}  // namespace quillet
