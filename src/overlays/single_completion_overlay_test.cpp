/*
 * Drives the completion overlay window and its view controller on a simulated desktop, then checks
 * the text view's string, its attributes and mark, the backdrop views and, for fonts, the rendered
 * image. The usual path is to fill a Completion, show it through the fixture and read the
 * attributes back from the shown string. The fixture's window lives through a whole test, so
 * repeated shows also check that nothing of the previous suggestion is left over. Opacity, level,
 * tint and thickness come from shared settings, which the fixture resets when a test ends.
 */
#include "overlays/single_completion_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "overlays/overlays_test_support.h"
#include "overlays/suggestion_colors.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Completion = SingleCompletionOverlayViewController::Completion;

// Each piece becomes one token holding its raw bytes, so a piece may stop in the middle of a UTF-8
// character; the tinting test relies on that.
TZS tokens(std::initializer_list<std::string> pieces) {
    TZS result;
    for (const std::string& piece : pieces) result.tokens.push_back({7, Bytes(piece.begin(), piece.end()), {}, {}});
    return result;
}

// The index must carry a foreground colour: a missing attribute would be a null dereference here,
// and a value of another type makes std::get throw.
const NSColor& foregroundAt(const NSAttributedString& text, std::int64_t index) {
    return std::get<NSColor>(*text.attribute(NSAttributedString::NSForegroundColorAttributeName, index));
}

class SingleCompletionOverlayTest : public sim::SimTest {
protected:
    // The window member is already constructed, with a zero rectangle, when this body runs. It
    // therefore gets its real frame here, after the screen is set up, and 300 by 40 at (100, 300)
    // lies wholly inside the 800 by 600 screen.
    SingleCompletionOverlayTest() {
        sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = 2}});
        window.setFrame(CGRect(100, 300, 300, 40), false);
    }
    // Settings are reached through static accessors and outlive the fixture, so a raised window
    // level or opacity boost would otherwise leak into the next test.
    ~SingleCompletionOverlayTest() override { testing::resetOverlaySettings(); }

    SingleCompletionOverlayViewController& controller() { return *window.overlayViewController; }
    AttributedStringView& textView() { return *controller().attributedStringView; }
    // Call this again after each show instead of keeping the reference, since a show may give the
    // text view another string.
    const NSAttributedString& shown() { return *textView().attributedString(); }
    // Asking for the view first runs loadView, as in AppKit, so showCompletion works on a loaded
    // hierarchy; later calls find it already loaded.
    void show(const Completion& completion) {
        controller().view();
        controller().showCompletion(completion);
    }
    // A single token with every other field at its default: no field colour, unknown background,
    // no indents and no backdrop. A test then sets only what it is about.
    static Completion plain(std::string text) {
        Completion c;
        c.tokens = tokens({std::move(text)});
        return c;
    }

    SingleCompletionOverlayWindow window{CGRect::zero(), NSWindow::borderless, false};
};

TEST_F(SingleCompletionOverlayTest, TheWindowIsAClearClickThroughOverlay) {
    // 200 is the level expected while the shared setting is still untouched.
    testing::expectClearClickThroughOverlay(window, NSWindow::Level{200});
    EXPECT_EQ(controller().completionContentLength, 0);
    // The level follows the shared setting when a window is made.
    OverlaySettings::overlayWindowLevel().setValue(25);
    SingleCompletionOverlayWindow another(CGRect::zero(), NSWindow::borderless, false);
    EXPECT_EQ(another.level(), NSWindow::Level{25});
}

TEST_F(SingleCompletionOverlayTest, TheRootViewStacksTheBackdropsBehindTheText) {
    for (bool glass : {false, true}) {
        if (glass) sim.system().setOperatingSystemVersion({26, 0, 0});
        // A fresh controller is made in each round, after the system version is set, because the
        // fixture's own controller exists before the version changes.
        SingleCompletionOverlayViewController c;
        const auto& root = c.view();
        EXPECT_TRUE(root->isFlipped());
        const auto& views = root->subviews();
        // The order is effect view, glass view on the newer system only, solid, blurred, text. The
        // last three are indexed from the end so the same lines serve both rounds: positions 1, 2,
        // 3 of four views or 2, 3, 4 of five. The assertion must stop the test on a shorter list,
        // as size() - 3 would wrap around.
        ASSERT_EQ(views.size(), glass ? 5u : 4u);
        EXPECT_EQ(views.front(), c.backdropManager->backdropEffectView());
        if (glass) {
            EXPECT_EQ(views[1], c.backdropManager->backdropGlassEffectView());
        }
        EXPECT_EQ(views[views.size() - 3], c.backdropManager->solidBackdropView());
        EXPECT_EQ(views[views.size() - 2], c.backdropManager->blurredBackdropView());
        EXPECT_EQ(views.back(), c.attributedStringView);
        EXPECT_EQ(views.back()->autoresizingMask(), 18u);
    }
}

TEST_F(SingleCompletionOverlayTest, TheSuggestionsAlphaAndColour) {
    const NSColor field = NSColor::srgbRed(0.2, 0.3, 0.4, 1);
    struct Case {
        std::string name;
        std::optional<NSColor> textColor;
        std::optional<bool> dark;
        NSColor expected;
    };
    // The opacity is 0.5 in all of these. On dark, 0.5 × 1.3 = 0.65 stays under the cap, so 0.65
    // is expected; on light, a white of 0.95 turns into a grey of 0.05.
    const Case cases[] = {
        // Unknown background: the field's colour at the opacity, not adapted.
        {"unknown background", field, std::nullopt, field.withAlphaComponent(0.5)},
        // Dark: the opacity boosted to min(0.5 × 1.3, 0.85), the colour lifted to the target.
        {"dark", field, true, contrastAdjustedSuggestionColor(field, true)->withAlphaComponent(0.65)},
        // Light with a near-white field colour: the inverted grey.
        {"near white on light", NSColor::white(0.95, 1), false, NSColor::white(1 - 0.95, 0.5)},
        // No field colour, unknown background: the default colour unchanged.
        {"no colour", std::nullopt, std::nullopt, *defaultSuggestionColor()},
    };
    for (const Case& c : cases) {
        Completion completion = plain("world");
        completion.textColor = c.textColor;
        completion.isDarkBackground = c.dark;
        show(completion);
        const NSColor& colour = foregroundAt(shown(), 0);
        EXPECT_NEAR(colour.alphaComponent(), c.expected.alphaComponent(), 1e-9) << c.name;
        EXPECT_NEAR(colour.redComponent(), c.expected.redComponent(), 1e-9) << c.name;
        EXPECT_NEAR(colour.blueComponent(), c.expected.blueComponent(), 1e-9) << c.name;
        // For ordinary text the fading sits in the colour, so the view itself must stay opaque;
        // fading both would dim the text twice.
        EXPECT_EQ(textView().alphaValue(), 1) << c.name;
    }
    // The boost never passes 0.85.
    OverlaySettings::darkBackgroundOpacityBoost().setValue(3);
    // With the boost at 3 the product is 0.5 × 3 = 1.5, more than full opacity, so the cap decides
    // the result.
    Completion completion = plain("world");
    completion.textColor = field;
    completion.isDarkBackground = true;
    show(completion);
    EXPECT_NEAR(foregroundAt(shown(), 0).alphaComponent(), 0.85, 1e-9);
}

// Colour emoji are not tinted by the text colour, so the view's alpha has to fade them. The text
// then keeps the field's colour exactly, with its own alpha of 0.9 and without the lift a dark
// background brings to other text.
TEST_F(SingleCompletionOverlayTest, EmojiFadeTheWholeViewInTheFieldsOwnColour) {
    const NSColor field = NSColor::srgbRed(0.2, 0.3, 0.4, 0.9);
    // The digits of "2024" carry the Unicode Emoji property too, and are expected to fade in the
    // same way. The space between the two emoji does not take the first text off this path.
    for (const std::string text : {"\U0001F44D\U0001F3FD \u2764\uFE0F", "2024"}) {
        Completion completion = plain(text);
        completion.textColor = field;
        completion.isDarkBackground = true;
        show(completion);
        EXPECT_EQ(textView().alphaValue(), 0.5) << text;
        EXPECT_EQ(foregroundAt(shown(), 0), field) << text;
    }
    // Spaces alone do not count as emoji: the view's alpha must return from 0.5 to 1 and the
    // fading must move back into the colour.
    show(plain("   "));
    EXPECT_EQ(textView().alphaValue(), 1);
    EXPECT_NE(foregroundAt(shown(), 0), NSColor::textColor());
}

TEST_F(SingleCompletionOverlayTest, AnAutocorrectionDrawsTheCorrectionAndItsMark) {
    const NSFont font = NSFont::systemFont(14);
    // The correction "he" and the text after it, " world", make the 8 units shown. 12.5 and 9 are
    // the measured head indent and width, which the mark takes over as its x and width.
    ADI correction{"eh", "he", " world", 1, ARM::strikethrough, CGRect(0, 0, 9, 14), 12.5, 9};
    Completion completion = plain("ignored");
    completion.font = font;
    completion.autocorrect = correction;
    completion.trailingText = "after";
    show(completion);
    EXPECT_EQ(shown().string(), "he world");  // no tokens, no trailing text
    EXPECT_EQ(controller().completionContentLength, 8);
    EXPECT_EQ(foregroundAt(shown(), 0), autocorrectCorrectionGreen());
    ASSERT_TRUE(textView().overlayMark());
    const auto& line = std::get<AttributedStringView::Line>(*textView().overlayMark());
    EXPECT_EQ(line.x, 12.5);
    EXPECT_EQ(line.width, 9);
    // Going down by the ascender reaches the baseline, taking off half the x-height climbs to the
    // middle of the lower-case letters, and the last 1 lifts the line one point more. With an
    // ascender of 13 and an x-height of 7 that is 13 - 3.5 - 1 = 8.5.
    EXPECT_NEAR(line.yOffsetFromTextOrigin, font.ascender() - 0.5 * font.xHeight() - 1, 1e-9);
    EXPECT_EQ(line.thickness, 1);
    EXPECT_EQ(line.color, autocorrectStrikethroughRed());

    // The backdrop form tints the correction and boxes the replaced characters.
    correction.renderingMode = ARM::backdrop;
    // The Completion holds its own copy of the correction, so a change to the local one must be
    // assigned again before it can show.
    completion.autocorrect = correction;
    completion.textColor = NSColor::srgbRed(0, 0, 1, 1);
    show(completion);
    // Where the strikethrough form paints the correction green, this form keeps the field's colour
    // at full alpha and puts a background behind it.
    EXPECT_EQ(foregroundAt(shown(), 0), NSColor::srgbRed(0, 0, 1, 1));
    EXPECT_TRUE(shown().attribute(NSAttributedString::NSBackgroundColorAttributeName, 0));
    const auto& box = std::get<AttributedStringView::FilledRect>(*textView().overlayMark());
    EXPECT_EQ(box.yOffsetFromTextOrigin, 0);
    // The descender is negative below the baseline, so subtracting it adds the descent: the box
    // covers the full height of the line from its top.
    EXPECT_NEAR(box.height, font.ascender() - font.descender(), 1e-9);

    // Without the measured geometry, or with none of it, no mark.
    for (const auto& [indent, width] : {std::pair<std::optional<CGFloat>, std::optional<CGFloat>>{std::nullopt, 9.0},
                                        {12.5, std::nullopt},
                                        {12.5, 0.0},
                                        {NAN, 9.0}}) {
        // The form is still the backdrop one set above. Only the mark may disappear here; the
        // corrected word has to stay, because it does not depend on the measurements.
        correction.headIndent = indent;
        correction.strikethroughWidth = width;
        completion.autocorrect = correction;
        show(completion);
        EXPECT_FALSE(textView().overlayMark());
        EXPECT_EQ(shown().string(), "he world");
    }
}

TEST_F(SingleCompletionOverlayTest, TrailingTextFollowsInTheFieldsColour) {
    const NSColor field = NSColor::srgbRed(0.2, 0.3, 0.4, 0.9);
    Completion completion = plain("world");
    completion.textColor = field;
    completion.trailingText = "end";
    completion.ellipsizeTrailingText = true;
    show(completion);
    // "world" takes units 0 to 4 and a space unit 5, so index 6 below is the ellipsis, which
    // already has the field's colour. The separator and "end" do not add to the content length of
    // 5.
    EXPECT_EQ(shown().string(), "world \u2026 end");
    EXPECT_EQ(controller().completionContentLength, 5);
    EXPECT_EQ(foregroundAt(shown(), 6), field);
    // The opacity replaces the field's own alpha of 0.9; multiplying the two would give 0.45.
    EXPECT_EQ(foregroundAt(shown(), 0).alphaComponent(), 0.5);
    completion.ellipsizeTrailingText = false;
    // An empty trailing text must behave like none at all and leave no separator behind "world".
    completion.trailingText = "";
    show(completion);
    EXPECT_EQ(shown().string(), "world");
}

TEST_F(SingleCompletionOverlayTest, LaterParagraphsStartAtTheHeadIndent) {
    Completion completion = plain("first\r\nsecond\nthird");
    completion.firstLineHeadIndent = 40;
    completion.headIndent = 6;
    completion.tailIndent = 10;
    completion.truncatesTail = true;
    show(completion);
    const NSParagraphStyle first = shown().paragraphStyleAt(0);
    EXPECT_EQ(first.firstLineHeadIndent, 40);
    EXPECT_EQ(first.headIndent, 6);
    // The tail indent is passed as a positive distance and stored negated, because a paragraph
    // style measures a negative value from the trailing margin and a positive one from the leading
    // margin.
    EXPECT_EQ(first.tailIndent, -10);
    EXPECT_EQ(first.lineBreakMode, NSLineBreakMode::byTruncatingTail);
    EXPECT_EQ(first.baseWritingDirection, NSWritingDirection::leftToRight);
    // "first\r\n" is 7 units; the CR LF pair is one break.
    EXPECT_EQ(shown().paragraphStyleAt(6).firstLineHeadIndent, 40);
    EXPECT_EQ(shown().paragraphStyleAt(7).firstLineHeadIndent, 6);
    // "second" fills units 7 to 12 and its line feed is unit 13, so "third" starts at 14: the
    // indent reaches each later paragraph, not just the next one.
    EXPECT_EQ(shown().paragraphStyleAt(14).firstLineHeadIndent, 6);
    // Without a head indent later lines start at 0; a break at the very end changes nothing.
    completion.headIndent.reset();
    show(completion);
    EXPECT_EQ(shown().paragraphStyleAt(7).firstLineHeadIndent, 0);
    completion = plain("one line\n");
    completion.firstLineHeadIndent = 40;
    show(completion);
    // Unit 8 is the line break itself, which still belongs to the first paragraph; no text follows
    // that could be indented.
    EXPECT_EQ(shown().paragraphStyleAt(8).firstLineHeadIndent, 40);
}

TEST_F(SingleCompletionOverlayTest, RightToLeftAlwaysUsesTheLayoutManager) {
    // With the setting off, the left-to-right text shows that the setting is obeyed, so the layout
    // manager seen afterwards comes from the right-to-left completion.
    OverlaySettings::useLayoutManager().setValue(false);
    show(plain("abc"));
    EXPECT_FALSE(textView().useLayoutManager());
    Completion completion = plain("\u05E9\u05DC\u05D5\u05DD");
    completion.isRTL = true;
    show(completion);
    EXPECT_TRUE(textView().useLayoutManager());
    EXPECT_EQ(shown().paragraphStyleAt(0).baseWritingDirection, NSWritingDirection::rightToLeft);
}

TEST_F(SingleCompletionOverlayTest, AnEqualCallRedrawsNothing) {
    Completion completion = plain("world");
    completion.yOffset = 3;
    show(completion);
    EXPECT_TRUE(textView().needsDisplay());
    // The flag is cleared by hand so that the next check sees only what the second call does.
    textView().setNeedsDisplay(false);
    show(completion);
    EXPECT_FALSE(textView().needsDisplay());
    // An empty suggestion is a change the first time only.
    show(plain(""));
    EXPECT_EQ(controller().completionContentLength, 0);
    EXPECT_EQ(shown().length(), 0);
    EXPECT_TRUE(textView().needsDisplay());
    textView().setNeedsDisplay(false);
    show(plain(""));
    EXPECT_FALSE(textView().needsDisplay());
    // Only the mark's colour changes: a redraw.
    Completion corrected = plain("");
    corrected.autocorrect = ADI{"x", "y", "", 0, ARM::strikethrough, std::nullopt, 1, 5};
    show(corrected);
    textView().setNeedsDisplay(false);
    // The string stays "y" and the thickness alone goes from its earlier value to 2, so the text
    // view has to compare the mark as well as the text to notice the change.
    OverlaySettings::strikethroughThickness().setValue(2);
    show(corrected);
    EXPECT_TRUE(textView().needsDisplay());
}

TEST_F(SingleCompletionOverlayTest, TheTintedFormLeavesOutHalfCharacters) {
    // "é" is C3 A9: split over two tokens.
    TZS split = tokens({"caf", "\xC3", "\xA9", " ok"});
    // Every token gets a probability of 0.8, stored as its natural logarithm, about -0.223.
    for (TWP& token : split.tokens) token.logprob = std::log(0.8);
    Completion completion;
    completion.tokens = split;
    show(completion);
    // Without a tint the bytes of all tokens are joined before decoding, so C3 and A9 meet and
    // form the character.
    EXPECT_EQ(shown().string(), "caf\u00E9 ok");
    EXPECT_FALSE(shown().attribute(NSAttributedString::NSBackgroundColorAttributeName, 0));
    for (std::int64_t tint : {1, 2}) {
        OverlaySettings::ReadOnce once;
        once.tokenProbabilityTint = tint;
        OverlaySettings::setReadOnceForTesting(once);
        show(completion);
        // With a tint each token has its own background and is decoded alone. Neither C3 nor A9 is
        // valid UTF-8 by itself, so both drop out and "caf" and " ok" remain.
        EXPECT_EQ(shown().string(), "caf ok") << tint;
        const auto* background = shown().attribute(NSAttributedString::NSBackgroundColorAttributeName, 0);
        ASSERT_TRUE(background);
        const NSColor& colour = std::get<NSColor>(*background);
        EXPECT_NEAR(colour.alphaComponent(), 0.2, 1e-9);
        // Tint 1 shows a likely token red, the others green.
        if (tint == 1) {
            EXPECT_GT(colour.redComponent(), colour.greenComponent());
        } else {
            EXPECT_NEAR(colour.greenComponent(), 0.8, 1e-9);
        }
    }
}

TEST_F(SingleCompletionOverlayTest, GeometryThatCannotBeDrawnShowsNothing) {
    BackdropPlacement placement;
    placement.coversAllLines = true;
    OverlaySettings::backdropStyle().setValue(CompletionBackdropStyle::solidColor);
    Completion completion = plain("world");
    completion.backdropConfiguration = placement;
    show(completion);
    // A visible backdrop is needed as the starting point: the calls below must hide it again, not
    // merely leave it undrawn.
    EXPECT_FALSE(controller().backdropManager->solidBackdropView()->isHidden());
    // 1e12 is finite, so testing for NaN and infinity alone would let it through; the size has to
    // be limited too.
    for (const CGFloat bad : {CGFloat(NAN), CGFloat(INFINITY), CGFloat(1e12)}) {
        Completion broken = completion;
        broken.yOffset = bad;
        show(broken);
        EXPECT_EQ(shown().length(), 0);
        EXPECT_EQ(controller().completionContentLength, 0);
        EXPECT_TRUE(controller().backdropManager->solidBackdropView()->isHidden());
        // The good completion goes in between so that the empty string after the bad head indent
        // cannot be left over from the bad offset.
        show(completion);
        broken = completion;
        broken.headIndent = bad;
        show(broken);
        EXPECT_EQ(shown().length(), 0);
    }
    // Font sizes that cannot be drawn.
    for (const CGFloat size : {CGFloat(NAN), CGFloat(0), CGFloat(-4), CGFloat(1e9)}) {
        Completion odd = completion;
        odd.backdropConfiguration.reset();
        odd.font = NSFont::systemFont(size);
        show(odd);
        // Drawing is the step under test, so the window is ordered in and rendered. An image must
        // come back; whether it holds any text is left open.
        window.orderFrontRegardless();
        EXPECT_TRUE(sim.desktop().windowServer().renderWindow(window)) << size;
        window.orderOut(nullptr);
    }
    // A font no registered face matches draws in the system font of its size.
    completion.font = NSFont("NoSuchFace-Regular", "No Such Family", 15);
    completion.backdropConfiguration.reset();
    show(completion);
    window.orderFrontRegardless();
    const auto image = sim.desktop().windowServer().renderWindow(window);
    window.orderOut(nullptr);
    // The next lines dereference the image and read its first annotation, so both checks must end
    // the test on failure instead of going on.
    ASSERT_TRUE(image);
    ASSERT_EQ(image->textAnnotations().size(), 1u);
    EXPECT_EQ(image->textAnnotations()[0].string, "world");
}

}  // namespace
}  // namespace quillet
