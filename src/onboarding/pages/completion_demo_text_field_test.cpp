/*
 * Checks the demonstration field on its own, in a window that it lays out but does not show: how
 * words move from the suggestion into the text, where the caret stands and how it blinks. Caret
 * positions are compared with the measured width of the text before it, so the expected numbers
 * follow the font instead of being fixed. Constraints turn into frames only in a layout pass, so a
 * test lays the window out between moving the caret and reading its position. Log messages are
 * recorded, as they are how the field reports a press or a placement that came to nothing.
 */
#include "onboarding/pages/completion_demo_text_field.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/installed.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "platform/system/system_log.h"

namespace quillet {
namespace {

const char* const kTabText = "**Let’s try this.** Press the **⇥** (Tab) key to complete";
// Each component brings its own leading space, so they can be joined as they are. Their lengths
// are 4, 5, 3, 2 and 6, together 20; the caret test counts back from the end with these numbers.
const std::vector<std::string> kComponents{" one", " word", " at", " a", " time."};

class CompletionDemoTextFieldTest : public sim::SimTest {
protected:
    // The field in a window of that width, laid out.
    std::shared_ptr<CompletionDemoTextField> host(std::string text, std::vector<std::string> components,
                                                  CGFloat width = 700) {
        auto field = CompletionDemoTextField::create(std::move(text), std::move(components),
                                                     NSFont::monospacedDigitSystemFont(20, NSFont::Weight::regular()));
        window = std::make_unique<NSWindow>(CGRect(0, 0, width, 300), NSWindow::borderless);
        auto content = std::make_shared<NSView>(CGRect(0, 0, width, 300));
        window->setContentView(content);
        content->addSubview(field);
        // The bottom is left free, so the field's height follows its text, and the window's width
        // decides where lines wrap.
        NSLayoutConstraint::activate({field->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                                      field->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                                      field->topAnchor().constraintEqualTo(content->topAnchor())});
        // The field needs its real bounds before the caret is placed, because positionCaret
        // measures inside them.
        window->layoutIfNeeded();
        return field;
    }
    void activate(CompletionDemoTextField& field) {
        field.setActive(true);
        field.positionCaret();
        // Gives the caret its frame; until then its new constraints have no effect on it.
        window->layoutIfNeeded();
    }
    // The caret in the field's coordinates, top down (the field's y grows upwards).
    static CGRect caretFromTop(const CompletionDemoTextField& field) {
        const CGRect f = field.caretView()->frame();
        // In a field 100 high, a caret with its lower edge at 70 and a height of 30 has maxY 100,
        // and so 0 from the top.
        return CGRect(f.minX(), field.bounds().height() - f.maxY(), f.width(), f.height());
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const auto& entry : log->entries()) out.push_back(entry.message);
        return out;
    }

    std::unique_ptr<NSWindow> window;
    std::shared_ptr<RecordingLogSink> log = std::make_shared<RecordingLogSink>();
    // Declared after log because it installs that sink when it is initialised.
    ScopedInstall<std::shared_ptr<SystemLogSink>> logScope{&SystemLog::install, log};
};

TEST_F(CompletionDemoTextFieldTest, EachAcceptMovesOneComponentIntoTheTextUntilNoneIsLeft) {
    const auto field = host(kTabText, kComponents);
    activate(*field);
    const NSAttributedString before = field->textField()->attributedStringValue();
    EXPECT_EQ(before.string(), "Let’s try this. Press the ⇥ (Tab) key to complete one word at a time.");
    // Five components give four answers of true; the fifth accept takes the last one and is
    // checked separately.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(field->acceptNextSuggestionComponent()) << "press " << i + 1;
    EXPECT_EQ(field->remainingSuggestionComponents(), std::vector<std::string>{" time."});
    EXPECT_TRUE(field->caretView()->superview()) << "still there with one component left";
    EXPECT_FALSE(field->acceptNextSuggestionComponent()) << "the fifth leaves none";
    EXPECT_FALSE(field->isActive());
    EXPECT_FALSE(field->caretView()->superview());
    EXPECT_FALSE(field->caretView()->blinkTimer()) << "the blink timer is stopped";
    EXPECT_FALSE(field->caretView()->isVisible());
    const NSAttributedString after = field->textField()->attributedStringValue();
    // The characters stay the same throughout; what an accept changes is where the faded colour
    // begins.
    EXPECT_EQ(after.string(), before.string());
    // No faded run is left: every run has the full text colour.
    for (const auto& run : after.runs()) {
        const auto& colour = std::get<NSColor>(run.attributes.at(NSAttributedString::NSForegroundColorAttributeName));
        EXPECT_EQ(colour.alphaComponent(), 1);
    }
    EXPECT_TRUE(logged().empty());

    // Another press changes nothing and says so.
    EXPECT_FALSE(field->acceptNextSuggestionComponent());
    // A refused press must leave both the characters and their attributes as they were.
    EXPECT_EQ(field->textField()->attributedStringValue(), after);
    EXPECT_EQ(logged(), std::vector<std::string>{"No more suggestions available"});
}

TEST_F(CompletionDemoTextFieldTest, TheSuggestionIsDrawnAtHalfTheTextColour) {
    const auto field = host(kTabText, kComponents);
    const NSAttributedString text = field->textField()->attributedStringValue();
    const auto& runs = text.runs();
    // At least one normal and one faded run are needed for front() and back() to be different runs
    // below.
    ASSERT_GE(runs.size(), 2u);
    const auto colourOf = [](const NSAttributedString::Run& run) {
        return std::get<NSColor>(run.attributes.at(NSAttributedString::NSForegroundColorAttributeName));
    };
    const NSColor faded = colourOf(runs.back());
    // The five components were joined before they were added, so they form one run. The literal is
    // UTF-16 because ranges count in those units.
    EXPECT_EQ(text.substringWithRange(runs.back().range), u" one word at a time.") << "one faded run";
    EXPECT_EQ(faded, NSColor::textColor().withAlphaComponent(0.5));
    EXPECT_EQ(colourOf(runs.front()), NSColor::textColor());
    const auto& style =
        std::get<NSParagraphStyle>(runs.front().attributes.at(NSAttributedString::NSParagraphStyleAttributeName));
    EXPECT_EQ(style.paragraphSpacing, 16);
}

TEST_F(CompletionDemoTextFieldTest, TheCaretStandsWhereTheFadedTextBegins) {
    const auto field = host(kTabText, kComponents);
    EXPECT_FALSE(field->caretView()->superview()) << "inactive: no caret";
    activate(*field);
    ASSERT_EQ(field->caretView()->superview(), field.get());
    const CGRect caret = caretFromTop(*field);
    EXPECT_EQ(caret.width(), 1);
    EXPECT_EQ(caret.minY(), 0) << "on the first line";
    // Right after the normal text, measured on its own.
    const NSAttributedString text = field->textField()->attributedStringValue();
    // Cuts off the whole suggestion, 20 characters, and leaves exactly what stands before the
    // caret.
    const NSAttributedString normal = text.attributedSubstring(NSRange{0, text.length() - 20});
    // Matches the line fragment padding that positionCaret gives its text container.
    const CGFloat padding = 2;
    EXPECT_NEAR(caret.minX(), normal.size().width + padding, 0.5);
    EXPECT_NEAR(caret.height(), normal.size().height, 0.5) << "one line high";

    // Each accept moves it on by the accepted word.
    field->acceptNextSuggestionComponent();
    window->layoutIfNeeded();
    // Accepting " one" takes 4 of the 20 faded characters, so 16 are left behind the caret.
    const NSAttributedString one = text.attributedSubstring(NSRange{0, text.length() - 16});
    EXPECT_NEAR(caretFromTop(*field).minX(), one.size().width + padding, 0.5);
}

TEST_F(CompletionDemoTextFieldTest, TheCaretFollowsTheTextOntoAWrappedLine) {
    const auto field = host(kTabText, kComponents, 300);
    activate(*field);
    ASSERT_TRUE(field->caretView()->superview());
    const CGRect caret = caretFromTop(*field);
    // On the first line minY would be 0, as in the test above; anything past half a line means
    // that the caret has moved down.
    EXPECT_GT(caret.minY(), caret.height() / 2) << "below the first line";
    EXPECT_LT(caret.maxX(), 300);
    EXPECT_EQ(caret.width(), 1);
    // On a line of its own, the normal text's last word "complete" is what precedes it.
    const NSAttributedString last("complete", field->textField()->attributedStringValue().attributesAt(0));
    // The word is measured with the attributes of the first character, which is bold, while the
    // text shows it in regular weight. The factor 0.9 leaves room for that difference.
    EXPECT_GT(caret.minX(), last.size().width * 0.9) << "after the word on its line, not at the line's start";
}

TEST_F(CompletionDemoTextFieldTest, TheCaretBlinksEveryHalfSecondAndShowsAfterEachAccept) {
    const auto field = host(kTabText, kComponents);
    activate(*field);
    const auto& caret = *field->caretView();
    EXPECT_TRUE(caret.isVisible());
    runtime.advance(fromSeconds(0.5));
    EXPECT_FALSE(caret.isVisible());
    runtime.advance(fromSeconds(0.5));
    EXPECT_TRUE(caret.isVisible());
    runtime.advance(fromSeconds(0.5));
    EXPECT_FALSE(caret.isVisible());
    // The old timer has 0.3 seconds to go at this point. Had it survived the accept, it would hide
    // the caret before the check 0.4 seconds later; the new one does so at 0.5.
    runtime.advance(fromSeconds(0.2));
    field->acceptNextSuggestionComponent();
    EXPECT_TRUE(caret.isVisible()) << "visible again at once";
    runtime.advance(fromSeconds(0.4));
    EXPECT_TRUE(caret.isVisible()) << "the blink starts over";
    runtime.advance(fromSeconds(0.1));
    EXPECT_FALSE(caret.isVisible());
}

TEST_F(CompletionDemoTextFieldTest, ACaretThatGoesStopsItsTimer) {
    // Kept outside the block so that the timer can still be asked for its state once the caret is
    // destroyed.
    std::shared_ptr<Timer> timer;
    {
        const auto caret = CaretView::make();
        timer = caret->blinkTimer();
        ASSERT_TRUE(timer && timer->isValid());
        caret->startBlinking();
        EXPECT_FALSE(timer->isValid()) << "a restart replaces the timer";
        timer = caret->blinkTimer();
    }
    EXPECT_FALSE(timer->isValid());
    runtime.advance(fromSeconds(2));  // nothing fires into the gone caret
}

TEST_F(CompletionDemoTextFieldTest, WithoutComponentsTheCaretGoesToTheEndOfTheText) {
    const auto field = host("**Hi there!** Quillet completes", {});
    EXPECT_EQ(field->textField()->attributedStringValue().runs().size(), 2u) << "bold, then regular";
    activate(*field);
    ASSERT_TRUE(field->caretView()->superview());
    const NSAttributedString text = field->textField()->attributedStringValue();
    // The text has two runs but a single colour, so its normal stretch ends at the last character
    // and the caret follows it, 2 points of padding further on.
    EXPECT_NEAR(caretFromTop(*field).minX(), text.size().width + 2, 0.5);
    EXPECT_TRUE(logged().empty());
}

TEST_F(CompletionDemoTextFieldTest, AnEmptyTextGetsNoCaretAndSaysWhy) {
    const auto field = host("", {});
    activate(*field);
    EXPECT_FALSE(field->caretView()->superview());
    // Exactly one message: create leaves the field inactive and does not try to place the caret,
    // so activate makes the single attempt. The assertion also guards the access to the first
    // entry below.
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_TRUE(logged()[0].starts_with("No greyed text found in attributed string (longestEffectiveRange: "))
        << logged()[0];
}

}  // namespace
}  // namespace quillet
