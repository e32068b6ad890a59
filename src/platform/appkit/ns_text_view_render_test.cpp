// Renders of a text editor in a bordered scroll view above a half-full progress bar, light and
// dark, to look at: build/renders/platform_appkit_tests/text_view_{light,dark}.png.
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class TextViewRenderTest : public sim::SimTest {};

// Compares against no reference image: it fails only if a render is missing or cannot be written,
// and the look is left to a person.
TEST_F(TextViewRenderTest, AnEditorAndAProgressBarInBothAppearances) {
    NSApplication::shared().activate(true);
    for (const bool dark : {false, true}) {
        // The appearance is set before the window and its views are built, so each pass creates
        // them all afresh in its own mode.
        sim.desktop().setDarkMode(dark);
        NSWindow window(CGRect(200, 300, 320, 200), NSWindow::titled);
        window.setBackgroundColor(NSColor::windowBackgroundColor());
        auto scroll = std::make_shared<NSScrollView>(CGRect(16, 60, 288, 124));
        scroll->setBorderType(NSScrollView::BorderType::lineBorder);
        auto text = std::make_shared<NSTextView>(CGRect(0, 0, 288, 124));
        text->setTextContainerInset(CGSize{8, 8});
        text->setAutoresizingMask(NSView::widthSizable);
        text->setFont(NSFont::systemFont(13));
        // Setting the text also puts the caret at its end, which is where the picture shows it.
        text->setString(
            "My name is Ada Lovelace.\nWrite in a friendly, professional and empathetic voice. Keep your sentences "
            "short, concise and readable.");
        scroll->setDocumentView(text);
        auto bar = std::make_shared<NSProgressIndicator>(CGRect(16, 24, 288, 20));
        bar->setIndeterminate(false);
        bar->setDoubleValue(50);
        window.contentView()->addSubview(scroll);
        window.contentView()->addSubview(bar);
        window.makeKeyAndOrderFront(nullptr);
        // The caret is drawn only for the first responder of a key window, so both this call and
        // the one before it are needed to see it in the render.
        window.makeFirstResponder(text.get());
        // Lets pending work finish, so the picture is of a settled window.
        runtime.runUntilIdle();
        const auto image = sim.desktop().windowServer().renderWindow(window);
        // An assertion rather than an expectation, because the next statement dereferences the
        // image.
        ASSERT_TRUE(image);
        EXPECT_TRUE(
            image->writePNG(testing::renderPath("platform_appkit_tests", dark ? "text_view_dark" : "text_view_light")));
    }
}

}  // namespace
}  // namespace quillet
