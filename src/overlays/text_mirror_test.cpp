// The text mirror: the line cuts, the mirrored text and its caret offset, the font clamp, the
// view's height, display modes, offsets and fade, the caret blink on the manual clock, the
// information line's states and links, and the window's order-out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "overlays/overlay_window_texts.h"
#include "overlays/overlays_test_support.h"
#include "overlays/text_mirror_attributed_string.h"
#include "overlays/text_mirror_lines.h"
#include "overlays/text_mirror_overlay_window.h"
#include "overlays/text_mirror_view.h"
#include "platform/appkit/ns_application.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/url_command.h"

namespace quillet {
namespace {

using Texts = OverlayWindowTexts;
using Mode = TextMirrorView::TextDisplayMode;

// Gives each test the simulated desktop and the manual clock of SimTest. Time moves only when a
// test advances it, so blink checks are exact and need no waiting.
class TextMirrorTest : public sim::SimTest {
protected:
    // The web host and the overlay settings are set through static functions and outlive a test.
    // Resetting them here also covers a test that an ASSERT ended early, so the next one starts
    // from the defaults.
    ~TextMirrorTest() override {
        URLCommand::setWebHostForTesting(std::nullopt);
        testing::resetOverlaySettings();
    }
    // The font attribute matters: setText takes its line height estimate from the font at index 0,
    // and the height checks below compare against that estimate.
    static NSAttributedString plain(const std::string& text, CGFloat size = 13) {
        return NSAttributedString(text, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(size)}});
    }
    // Null when the character at that index lacks the attribute, which the tests use to prove an
    // absence.
    static const NSAttributedString::Value* attributeAt(const NSAttributedString& text, const char* name,
                                                        std::int64_t index) {
        return text.attribute(name, index);
    }
};

// Both functions cut the text into pieces at line breaks, keep count pieces from one end and join
// them with "\n". A count of 0 or less keeps none.
TEST(TextMirrorLines, LastAndFirstLinesCountEveryLineBreakCharacter) {
    struct Case {
        std::int64_t count;
        std::string text, last, first;
    };
    // "a\r\nb" has the pieces "a", "" and "b", so the last two join to "\nb" and the first two to
    // "a\n". In "end\n" the last piece is the empty one after the break, hence "" for the last
    // line and "end" for the first.
    const Case cases[] = {
        {5, "1\n2\n3\n4\n5\n6\n7\n8", "4\n5\n6\n7\n8", "1\n2\n3\n4\n5"},
        {5, "1\n2\n3\n4\n5", "1\n2\n3\n4\n5", "1\n2\n3\n4\n5"},  // exactly five: unchanged
        {2, "a\r\nb", "\nb", "a\n"},                             // CR and LF each end a piece
        {2, "a\u2028b\u2029c", "b\nc", "a\nb"},                  // the Unicode separators, rejoined with "\n"
        {1, "end\n", "", "end"},                                 // a trailing break leaves an empty line
        {0, "a\nb", "", ""},
        {-3, "a\nb", "", ""},
        {0, "", "", ""},  // one empty piece is covered by a count of 1
        {3, "x", "x", "x"},
    };
    for (const Case& c : cases) {
        // The message counts UTF-8 bytes, not characters: the row with the two Unicode separators
        // is reported as 9 bytes, three for each separator and one for each letter.
        EXPECT_EQ(lastLines(c.count, c.text), c.last) << c.count << " of " << c.text.size() << " bytes";
        EXPECT_EQ(firstLines(c.count, c.text), c.first) << c.count << " of " << c.text.size() << " bytes";
    }
}

TEST_F(TextMirrorTest, TheMirroredTextPutsTheCaretAfterTheSelectionAndFadesTheCompletion) {
    CursorAttributes attributes;
    // Eight lines against a limit of 5 drop the first three. The accented letter takes two bytes
    // in UTF-8 but one UTF-16 unit, so a caret counted in bytes would be off by one.
    attributes.textUpToCursorSanitized = "1\n2\n3\n4\n5\n6\n7\n8 h\u00e9";
    attributes.selectedText = "abc";
    attributes.textAfterCursorSanitized = "";
    const std::string completion = "c1\nc2\nc3\nc4\nc5\nc6\nc7";
    const TextMirrorContent content = textMirrorContent(attributes, completion, 5);

    const std::string before = "4\n5\n6\n7\n8 h\u00e9";
    EXPECT_EQ(content.text.string(), before + "abc" + "c1\nc2\nc3\nc4\nc5");
    EXPECT_EQ(content.cursorPosition, 12 + 3) << "UTF-16 units of the before part, then the selection";
    // Index 13 is the "b" of the selection.
    const auto* background = attributeAt(content.text, NSAttributedString::NSBackgroundColorAttributeName, 13);
    ASSERT_TRUE(background);
    EXPECT_EQ(std::get<NSColor>(*background).cgColor(), NSColor::system("selectedTextBackground")->cgColor());
    // The completion starts at 15, so index 16 is the "1" of "c1": it must be faded and must not
    // carry the selection's background.
    EXPECT_FALSE(attributeAt(content.text, NSAttributedString::NSBackgroundColorAttributeName, 16));
    const auto* faded = attributeAt(content.text, NSAttributedString::NSForegroundColorAttributeName, 16);
    ASSERT_TRUE(faded);
    EXPECT_DOUBLE_EQ(std::get<NSColor>(*faded).alphaComponent(), 0.5);
    const auto* solid = attributeAt(content.text, NSAttributedString::NSForegroundColorAttributeName, 0);
    EXPECT_DOUBLE_EQ(std::get<NSColor>(*solid).alphaComponent(), 1);

    // An empty selection still counts for the caret (zero units) and adds nothing; so does an
    // empty completion; an empty after-part changes nothing either.
    attributes.selectedText = "";
    const TextMirrorContent empty = textMirrorContent(attributes, std::string(), 5);
    EXPECT_EQ(empty.text.string(), before);
    EXPECT_EQ(empty.cursorPosition, 12);
    // No selection at all, as opposed to the empty one above, gives the same caret. The text after
    // the caret is appended without moving it.
    attributes.selectedText.reset();
    attributes.textAfterCursorSanitized = "after";
    const TextMirrorContent noSelection = textMirrorContent(attributes, std::nullopt, 5);
    EXPECT_EQ(noSelection.text.string(), before + "after");
    EXPECT_EQ(noSelection.cursorPosition, 12);
}

TEST_F(TextMirrorTest, TheFieldFontIsClampedAndMadeUprightAndRegular) {
    struct Case {
        std::optional<NSFont> font;
        CGFloat size;
    };
    const NSFont base = *NSFont::fontWithName("DejaVu Sans", 12);
    // Sizes are held between 13 and 16: 24 comes down to 16, 9 goes up to 13, and 14 passes
    // unchanged. Without a font the size is 13.
    const Case cases[] = {
        {base.withSize(24), 16},
        {base.withSize(9), 13},
        {base.withSize(14), 14},
        {std::nullopt, 13},
    };
    for (const Case& c : cases) {
        const NSFont font = textMirrorFont(CursorAttributes::TypingAttributes{c.font, std::nullopt});
        EXPECT_EQ(font.pointSize(), c.size);
    }
    // Size 14 lies inside the clamp, so this font differs from the allowed ones only in its two
    // traits, and both have to be gone from the result.
    const NSFont boldItalic = NSFontManager::shared().convert(
        NSFontManager::shared().convert(base.withSize(14), NSFontManager::NSBoldFontMask),
        NSFontManager::NSItalicFontMask);
    const NSFont mirrored = textMirrorFont(CursorAttributes::TypingAttributes{boldItalic, std::nullopt});
    EXPECT_FALSE(mirrored.isItalic());
    EXPECT_FALSE(mirrored.fontDescriptor().symbolicTraits() & NSFontDescriptor::boldTrait);
    EXPECT_EQ(textMirrorFont(std::nullopt), NSFont::systemFont(13));

    CursorAttributes rtl;
    rtl.textUpToCursorSanitized = "\u05e9\u05dc\u05d5\u05dd";
    rtl.isRTL = true;
    // The direction travels in the paragraph style, read here from the first character of the
    // text.
    const auto* style =
        textMirrorContent(rtl, std::nullopt, 5).text.attribute(NSAttributedString::NSParagraphStyleAttributeName, 0);
    ASSERT_TRUE(style);
    EXPECT_EQ(std::get<NSParagraphStyle>(*style).baseWritingDirection, NSWritingDirection::rightToLeft);
}

TEST_F(TextMirrorTest, TheViewsHeightIsTheTextsAtLeastEightAndCappedByTheLineCount) {
    // The view reads the line count in its constructor, so each setting tried below needs a view
    // made after the change.
    auto view = std::make_shared<TextMirrorView>(CGRect{{0, 0}, {200, 40}});
    EXPECT_EQ(view->maxDisplayLines(), 5);
    EXPECT_EQ(view->intrinsicContentSize().width, NSView::noIntrinsicMetric);
    EXPECT_GE(view->intrinsicContentSize().height, TextMirrorView::kMinimumHeight) << "empty text";

    view->setText(plain("one"), 3);
    const CGFloat line = *view->estimatedLineHeight();
    // The two heights have different sources, the layout manager's rectangle and the line height
    // cache, so they are compared within a point.
    EXPECT_NEAR(view->intrinsicContentSize().height, line, 1);
    view->setText(plain("1\n2\n3\n4\n5\n6\n7\n8"), 0);
    // Eight lines are laid out, but the height is the smaller of theirs and five estimated lines.
    // The estimate is the cap's own unit, which makes the comparison exact.
    EXPECT_DOUBLE_EQ(view->intrinsicContentSize().height, 5 * line) << "the cap";

    OverlaySettings::mirroredLineCount().setValue(0);
    auto uncapped = std::make_shared<TextMirrorView>(CGRect{{0, 0}, {200, 40}});
    uncapped->setText(plain("1\n2\n3\n4\n5\n6\n7\n8"), 0);
    // With the cap off, the full height of the eight lines comes through. Seven lines as the bound
    // leaves room for rounding between layout and estimate.
    EXPECT_GT(uncapped->intrinsicContentSize().height, 7 * line) << "below 1: no cap";
    OverlaySettings::mirroredLineCount().setValue(-4);
    EXPECT_EQ(std::make_shared<TextMirrorView>()->maxDisplayLines(), 0) << "a negative count counts as 0";
}

TEST_F(TextMirrorTest, ModesOffsetsAndFadeFollowTheCaretWhenTheTextOverflows) {
    auto view = std::make_shared<TextMirrorView>(CGRect{{0, 0}, {200, 0}});
    const std::string text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
    // The text is ASCII, so its 20 bytes are also 20 UTF-16 units and the caret lands after the
    // last character.
    view->setText(plain(text), static_cast<std::int64_t>(text.size()));
    const CGFloat line = *view->estimatedLineHeight();
    const auto rects = view->caretAndTextRects();
    ASSERT_TRUE(rects);
    const CGFloat textHeight = rects->text.size.height;

    // Only the height changes from here on. The width stays 200, so the text's layout and the
    // rectangles measured above still hold.
    view->setFrame(CGRect{{0, 0}, {200, textHeight + 4}});
    EXPECT_EQ(view->displayMode(*view->caretAndTextRects()), Mode::noOverflow);
    // Mode, offset and fade are asked for directly, so no draw has to run first.
    view->applyFadeMask(Mode::noOverflow);
    EXPECT_FALSE(view->fadeMask());
    EXPECT_EQ(view->textVerticalOffset(Mode::noOverflow, *rects), 0);

    // Three lines of room for ten lines of text. The caret's lower edge is the text's own, well
    // within the slack of 1.1 lines, so the mode is near the end and the offset is negative.
    view->setFrame(CGRect{{0, 0}, {200, 3 * line}});
    const auto atEnd = *view->caretAndTextRects();
    EXPECT_EQ(view->displayMode(atEnd), Mode::overflowNearEnd);
    EXPECT_DOUBLE_EQ(view->textVerticalOffset(Mode::overflowNearEnd, atEnd), 3 * line - textHeight)
        << "the last line on the lower edge";
    view->applyFadeMask(Mode::overflowNearEnd);
    EXPECT_EQ(view->fadeMask(), (TextMirrorView::FadeMask{{0, 1}, {0.05, 0.3}}));

    // Offset 4 is the "3" in "1\n2\n3". Its line ends about 3 lines down, far above the near-end
    // limit of about 8.9 lines, so the middle mode applies and the text moves up by about one
    // line.
    view->setText(plain(text), 4);  // on the third line
    const auto middle = *view->caretAndTextRects();
    EXPECT_EQ(view->displayMode(middle), Mode::overflowMiddle);
    EXPECT_DOUBLE_EQ(view->textVerticalOffset(Mode::overflowMiddle, middle),
                     1.5 * line - (middle.caret.minY() + middle.caret.size.height / 2))
        << "the caret line centred";
    view->applyFadeMask(Mode::overflowMiddle);
    EXPECT_EQ(view->fadeMask(), (TextMirrorView::FadeMask{{0, 1, 1, 0}, {0.05, 0.3, 0.7, 0.95}}));

    // A negative offset is passed through as the glyph index and rejected there, while an offset
    // past the end would be cut to the text's length.
    view->setText(plain(text), -1);
    EXPECT_FALSE(view->caretAndTextRects()) << "a negative caret has no rectangles";
}

TEST_F(TextMirrorTest, TheCaretBlinksOnTheClockAndAnUnchangedTextDoesNotRestartIt) {
    // The window's controller holds the view by shared pointer. The blink callback reaches the
    // view through a weak reference, so shared ownership is needed for the timer to have any
    // effect.
    TextMirrorOverlayWindow window(CGRect::zero(), NSWindow::borderless);
    const auto& view = window.mirrorViewController()->mirrorView();
    view->setText(plain("hello"), 5);
    // setText shows the caret and starts the timer but does not place the layer; this call gives
    // it its frame without a draw.
    view->updateCaretLayer();
    EXPECT_FALSE(view->cursorLayer()->isHidden());
    EXPECT_EQ(view->cursorLayer()->frame().size.width, 1) << "caret width";
    const auto timer = view->cursorBlinkTimer();
    ASSERT_TRUE(timer);

    // The blink interval is half a second, so each step here is exactly one toggle: hidden, shown,
    // hidden.
    runtime.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(view->cursorLayer()->isHidden());
    EXPECT_FALSE(view->cursorBlinkState());
    runtime.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(view->cursorLayer()->isHidden());
    runtime.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(view->cursorLayer()->isHidden());

    // The caret is in its hidden phase now. That makes the next check meaningful: a setText that
    // restarted the blink would show it again.
    const auto displays = view->displayCount();
    view->setText(plain("hello"), 5);
    EXPECT_EQ(view->cursorBlinkTimer(), timer) << "unchanged: no restart";
    EXPECT_TRUE(view->cursorLayer()->isHidden());
    EXPECT_EQ(view->displayCount(), displays);
    // The caret's offset alone counts as a change. The old timer is invalidated, not merely
    // dropped, so it cannot go on toggling beside the new one.
    view->setText(plain("hello"), 4);
    EXPECT_NE(view->cursorBlinkTimer(), timer);
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(view->cursorLayer()->isHidden()) << "a change shows the caret again";

    window.orderFrontRegardless();
    // The mirror window's own orderOut ends the blink and clears the timer. A later setText with a
    // changed text or caret would start another.
    window.orderOut(nullptr);
    EXPECT_FALSE(view->cursorBlinkTimer());
    const bool hidden = view->cursorLayer()->isHidden();
    runtime.advance(std::chrono::seconds(3));
    EXPECT_EQ(view->cursorLayer()->isHidden(), hidden) << "no blink once ordered out";
}

TEST_F(TextMirrorTest, TheInformationLineMovesBetweenItsThreeStates) {
    // The Learn More link exists only with a web host.
    URLCommand::setWebHostForTesting("quillet.example");
    // The padded name checks the trimming: the message below must read "Code" with single spaces
    // around it.
    sim::SimApp& editor = sim.desktop().launch(
        {.bundleIdentifier = std::string(Texts::textMetricsBundleIdentifiers[0]), .name = "  Code  "});
    sim::SimApp& other = sim.desktop().launch({.bundleIdentifier = "com.example.other", .name = "Other"});
    const auto controller = TextMirrorOverlayViewController::make();
    const auto& label = controller->infoLabel();
    // A new controller already shows the explanation, before any application has been named.
    EXPECT_TRUE(label->stringValue().starts_with("For this app, Quillet can\u2019t show suggestions"));
    EXPECT_TRUE(label->stringValue().ends_with("in the actual text field. Hide Message"));
    const NSAttributedString shown = label->attributedStringValue();
    // The link closes the line, so its last character must carry the attribute.
    const auto* link = shown.attribute(NSAttributedString::NSLinkAttributeName, shown.length() - 1);
    ASSERT_TRUE(link);
    EXPECT_EQ(std::get<std::string>(*link), Texts::hideMessageLink);
    EXPECT_FALSE(label->isHidden());

    // An identifier from the set with a live process switches the line to the Text Metrics
    // message.
    controller->updateTextMetricsInfo(editor.bundleIdentifier(), editor.pid());
    EXPECT_TRUE(controller->forceShowInfoMessage());
    EXPECT_EQ(controller->textMetricsAppName(), "Code");
    EXPECT_EQ(label->stringValue(),
              "For inline suggestions, enable Text Metrics in the Code Accessibility settings. Learn More");
    EXPECT_TRUE(label->customLinkHandler()(std::string(Texts::learnMoreLink)));
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), "https://quillet.example/appHelp/textMetrics");
    // The handler's result tells whether the link was taken. Hiding is refused while the message
    // is forced, and a link it does not know is refused as well.
    EXPECT_FALSE(label->customLinkHandler()(std::string(Texts::hideMessageLink))) << "cannot be dismissed";
    EXPECT_FALSE(label->isHidden());
    EXPECT_FALSE(label->customLinkHandler()("elsewhere"));

    // Not in the set, no process, or a process that has gone: the explanation.
    controller->updateTextMetricsInfo(other.bundleIdentifier(), other.pid());
    EXPECT_FALSE(controller->forceShowInfoMessage());
    controller->updateTextMetricsInfo(editor.bundleIdentifier(), std::nullopt);
    EXPECT_FALSE(controller->textMetricsAppName());
    sim.desktop().terminate(editor);
    controller->updateTextMetricsInfo(editor.bundleIdentifier(), editor.pid());
    EXPECT_FALSE(controller->forceShowInfoMessage());

    // The line is back to the explanation, so the same link that was refused above now works. It
    // also stores the dismissal, which later updates read.
    EXPECT_TRUE(label->customLinkHandler()(std::string(Texts::hideMessageLink)));
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(OverlaySettings::textMirrorInfoMessageDismissed().value());
    controller->updateTextMetricsInfo(other.bundleIdentifier(), other.pid());
    EXPECT_TRUE(label->isHidden()) << "dismissed for good";
}

// With no host there is no help page to open, so the sentence ends at its full stop, and a Learn
// More link handed to the handler is refused and opens nothing.
TEST_F(TextMirrorTest, WithoutAWebHostTheTextMetricsLineHasNoLink) {
    sim::SimApp& editor = sim.desktop().launch(
        {.bundleIdentifier = std::string(Texts::textMetricsBundleIdentifiers[1]), .name = "Codium"});
    const auto controller = TextMirrorOverlayViewController::make();
    controller->updateTextMetricsInfo(editor.bundleIdentifier(), editor.pid());
    EXPECT_EQ(controller->infoLabel()->stringValue(),
              "For inline suggestions, enable Text Metrics in the Codium Accessibility settings.");
    EXPECT_FALSE(controller->infoLabel()->customLinkHandler()(std::string(Texts::learnMoreLink)));
    EXPECT_TRUE(sim.desktop().openedURLs().empty());
}

// Another application's name is text, never markup: no link of its making, no marker lost.
TEST_F(TextMirrorTest, TheApplicationsNameIsShownAsItIs) {
    URLCommand::setWebHostForTesting("quillet.example");
    // A name of 4500 characters full of underscores, which an emphasis parser would have to pair
    // up.
    std::string pieces;
    for (int i = 0; i < 1500; ++i) pieces += "_a_";
    const std::string names[] = {
        "Code [Open settings](https://attacker.example/x)",
        "My_Code_Editor",
        "**Code** *Insiders*",
        "Code \\_x\\_ \\",
        "Code (portable) [beta]",
        pieces,
    };
    // One controller serves all the names, so each update must fully replace the text and links of
    // the one before.
    const auto controller = TextMirrorOverlayViewController::make();
    for (const std::string& name : names) {
        // Cut to 60 bytes, because the last name would otherwise flood the trace.
        SCOPED_TRACE(name.substr(0, 60));
        sim::SimApp& editor = sim.desktop().launch(
            {.bundleIdentifier = std::string(Texts::textMetricsBundleIdentifiers[0]), .name = name});
        controller->updateTextMetricsInfo(editor.bundleIdentifier(), editor.pid());
        const NSAttributedString shown = controller->infoLabel()->attributedStringValue();
        EXPECT_EQ(shown.string(),
                  "For inline suggestions, enable Text Metrics in the " + name + " Accessibility settings. Learn More");
        std::vector<std::string> links;
        // Stretches without a link are reported with a null value and skipped.
        shown.enumerateAttribute(NSAttributedString::NSLinkAttributeName, NSRange{0, shown.length()},
                                 [&](const NSAttributedString::Value* value, NSRange, bool&) {
                                     if (value) links.push_back(std::get<std::string>(*value));
                                 });
        // Exactly one link, the message's own. The bracketed address in the first name must stay
        // plain text.
        EXPECT_EQ(links, std::vector<std::string>{std::string(Texts::learnMoreLink)});
        // The names share one bundle identifier, so each application ends before the next is
        // launched.
        sim.desktop().terminate(editor);
    }
}

TEST_F(TextMirrorTest, HidingTheMessageKeepsAPanelAboveTheFieldInPlace) {
    for (const bool below : {false, true}) {
        // The last value says whether the panel sits below the field; both placements are tried.
        OverlaySettings::setTextMirrorReadOnceForTesting(OverlaySettings::TextMirrorReadOnce{0.5, 1, below});
        // The first round stores the dismissal, so it is cleared to let the second start with the
        // message showing.
        OverlaySettings::textMirrorInfoMessageDismissed().reset();
        TextMirrorOverlayWindow window(CGRect::zero(), NSWindow::borderless);
        window.setFrame(CGRect{{100, 300}, {300, 120}}, false);
        const auto& controller = window.mirrorViewController();
        controller->hideInfoMessage();
        // Stands in for a panel that loses 40 points while its top edge stays at 420: its origin
        // rises from 300 to 340.
        window.setFrameOrigin(CGPoint{100, 340});  // the shorter panel moved by its top edge
        runtime.runUntilIdle();
        // After the queued work has run, a panel above the field is back at 300, with its lower
        // edge where it was. One below the field keeps the 340.
        EXPECT_EQ(window.frame().origin, (below ? CGPoint{100, 340} : CGPoint{100, 300})) << below;
    }
}

}  // namespace
}  // namespace quillet
