/*
 * These tests drive the controller the way a caller would, by showing suggestions or a message,
 * then read back the list's rows, insets, frames and layers. Settings are written before the show
 * or the controller that has to pick them up. Expected sizes are built from freshly measured text
 * plus fixed paddings, so they hold whatever the font's real metrics are. The trimming function is
 * also tested alone, without the fixture.
 */
#include "overlays/inline_suggestions_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "overlays/overlay_text.h"
#include "overlays/overlays_test_support.h"
#include "overlays/suggestion_colors.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/text/ct_line.h"
#include "platform/sim/sim_test.h"
#include "ui/flipped_view.h"

namespace quillet {
namespace {

using Geometry = InlineSuggestionsListGeometry;

// Text made only of white space ends up empty even when a single end is asked for, since the trim
// then runs through the whole string.
TEST(TrimForDisplayTest, TrimsOnlyTheEndsAskedFor) {
    struct Case {
        std::string text;
        bool leading;
        bool trailing;
        std::string expected;
    };
    const Case cases[] = {
        {" hello ", true, true, "hello"},
        {" hello ", false, true, " hello"},
        {" hello ", true, false, "hello "},
        {" hello ", false, false, " hello "},
        {"\n\t hi \r\n", true, true, "hi"},
        {"\n hi", true, false, "hi"},
        {"   ", true, false, ""},
        {"   ", false, true, ""},
        {"", true, true, ""},
        // A non-breaking space is white space too.
        {"\u00A0x\u00A0", true, true, "x"},
    };
    for (const Case& c : cases) {
        // gtest prints a bool as a word, so a failure of the third case ends in "truefalse":
        // leading asked for, trailing not.
        EXPECT_EQ(trimForDisplay(c.text, c.leading, c.trailing), c.expected)
            << "'" << c.text << "' " << c.leading << c.trailing;
    }
}

class InlineSuggestionsTest : public sim::SimTest {
protected:
    // gtest builds a new fixture for each test, so resetting here keeps one test's settings out of
    // the next. The body runs before the members are destroyed, so the controller still exists
    // while the settings change back.
    ~InlineSuggestionsTest() override { testing::resetOverlaySettings(); }

    InlineSuggestionsListView& list() { return *controller.listView; }
    // The parameters are ordered by how often the tests vary them, not as in showSuggestions, so
    // the call below rearranges them. Many tests drop the size and read the list's state instead.
    CGSize show(const std::vector<std::string>& suggestions, std::optional<std::string> prefix = std::nullopt,
                bool forceHideBadges = false, bool rtl = false, std::optional<ADI> correction = std::nullopt,
                std::optional<NSFont> font = std::nullopt) {
        return controller.showSuggestions(suggestions, forceHideBadges, prefix, font, rtl, correction);
    }
    // What each row shows: "[n]" for a badge, then the label's text.
    std::vector<std::string> rows() {
        // Parts are joined in arranged order, so the text also tells the badge's side:
        // "[1]tonight" for a leading badge, "tonight[1]" for a trailing one. A part that is
        // neither badge nor label adds nothing.
        std::vector<std::string> shown;
        for (const auto& row : list().stackView->arrangedSubviews()) {
            std::string text;
            // The cast is unchecked: it relies on each arranged row being a stack view itself.
            for (const auto& part : static_cast<NSStackView&>(*row).arrangedSubviews()) {
                if (const auto* badge = dynamic_cast<InlineSuggestionBadgeView*>(part.get())) {
                    text += "[" + std::to_string(badge->number) + "]";
                } else if (const auto* label = dynamic_cast<NSTextField*>(part.get())) {
                    text += label->attributedStringValue().string();
                }
            }
            shown.push_back(text);
        }
        return shown;
    }
    // Rounded up per text, as the list's own row widths are. The default font is the one the list
    // uses when no display font is passed.
    static CGFloat width(const std::string& text, const NSFont& font = NSFont::systemFont(13)) {
        return std::ceil(overlay_text::measure(text, font).width);
    }
    static CGFloat lineHeight(const NSFont& font = NSFont::systemFont(13)) {
        return Geometry::rowLineHeight(font.ascender(), font.descender(), font.leading());
    }

    // The glass look, set before the list is made.
    const bool glassSystem = (sim.system().setOperatingSystemVersion({26, 0, 0}), true);
    // Has to stay declared after glassSystem. Members are initialised in declaration order, and
    // the comma expression above sets the version before it yields true; the other way round, the
    // list would be made under the simulator's default version.
    InlineSuggestionsOverlayViewController controller;
};

// In the width, 19 is what a badge adds and 18 is 9 of padding on each side. In the height, 7 is
// the vertical padding, and the 2 comes with the two gaps between three rows: a single row adds
// only the 7.
TEST_F(InlineSuggestionsTest, NumberedRowsInBothLooks) {
    const std::vector<std::string> three = {"tonight", "tomorrow morning", "on Monday"};
    const CGFloat widest = width("tomorrow morning");
    const CGSize glass = show(three);
    EXPECT_EQ(rows(), (std::vector<std::string>{"[1]tonight", "[2]tomorrow morning", "[3]on Monday"}));
    EXPECT_EQ(glass, (CGSize{std::ceil(widest + 19 + 18), std::ceil(3 * lineHeight() + 2 + 7)}));
    EXPECT_EQ(list().textLeadingInset(), 19 + 9);
    // Left to right with no typed prefix, the caret offset is the far end of the widest text: 28
    // up to the text, then its width.
    EXPECT_EQ(list().caretAnchorOffset(), 19 + 9 + widest);
    EXPECT_EQ(list().shadowInset(), 0);
    EXPECT_EQ(list().cursorGap(), 2);

    // Written before the second controller is made, so that its list has the classic look from the
    // start. The glass size was taken earlier and serves as the baseline.
    OverlaySettings::inlineListClassicLook().setValue(true);
    InlineSuggestionsOverlayViewController classic;
    const CGSize size = classic.showSuggestions(three, false, std::nullopt, std::nullopt, false, std::nullopt);
    // The classic look keeps 6 points for its shadow inside the view on each side, hence 12 more
    // in both directions.
    EXPECT_EQ(size, (CGSize{glass.width + 12, glass.height + 12}));
    InlineSuggestionsListView& view = *classic.listView;
    EXPECT_EQ(view.shadowInset(), 6);
    // The 15 is the 6 of shadow plus the usual 9 of padding.
    EXPECT_EQ(view.textLeadingInset(), 19 + 15);
    // No window drives layout here, so the frame is set and layout called by hand before the
    // frames and paths are read.
    view.setFrame(CGRect(CGPoint::zero(), size));
    view.layout();
    EXPECT_EQ(view.panelRect(), CGRect(6, 6, size.width - 12, size.height - 12));
    ASSERT_TRUE(view.vibrantBackgroundView);
    EXPECT_EQ(view.vibrantBackgroundView->material(), NSVisualEffectView::Material::hudWindow);
    EXPECT_FLOAT_EQ(view.layer()->shadowOpacity(), 0.12F);
    EXPECT_EQ(view.layer()->shadowPath(), CGPath::roundedRect(view.panelRect(), 11, 11));
    EXPECT_TRUE(view.shadowOverlayView->isHidden());
    // Across, 15 on both sides makes the 30. Down, 9 is 6 of shadow and 3 of padding; the other
    // side gets 10, which is 6 and 4. The paddings 3 and 4 are the 7 in the height.
    EXPECT_EQ(view.stackView->frame(), CGRect(15, 9, size.width - 30, size.height - 19));
}

TEST_F(InlineSuggestionsTest, BadgeRules) {
    OverlaySettings::inlineListHideSingleBadge().setValue(true);
    show({"tonight"});
    EXPECT_EQ(rows(), (std::vector<std::string>{"tonight"}));
    // With no badge in front, the text starts right after the padding: 9 instead of 28.
    EXPECT_EQ(list().textLeadingInset(), 9);
    // The setting is still on, but it concerns a lone suggestion only, so two rows are numbered
    // again.
    show({"tonight", "later"});
    EXPECT_EQ(rows(), (std::vector<std::string>{"[1]tonight", "[2]later"}));

    OverlaySettings::inlineListBadgePosition().setValue(InlineSuggestionBadgePosition::trailing);
    show({"tonight", "later", "soon"});
    EXPECT_EQ(rows(), (std::vector<std::string>{"tonight[1]", "later[2]", "soon[3]"}));
    EXPECT_EQ(list().textLeadingInset(), 9);
    // A trailing badge still costs its 19 in width although the leading inset no longer includes
    // it.
    EXPECT_EQ(list().intrinsicContentSize().width, std::ceil(width("tonight") + 19 + 18));

    // An empty typed prefix hides the badges but sets no seam.
    show({"tonight", "later"}, "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"tonight", "later"}));
    EXPECT_EQ(list().maxSeam(), 0);
    show({"tonight", "later"}, std::nullopt, true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"tonight", "later"}));
}

// The typed prefix is put in front of each suggestion: "hel" with "lo" and "p" gives "hello" and
// "help". The seam is the horizontal offset where the typed part ends, and the rows share it
// because they share the prefix.
TEST_F(InlineSuggestionsTest, TypedPrefixRowsMeetAtTheSeam) {
    show({"lo", "p"}, "hel");
    EXPECT_EQ(rows(), (std::vector<std::string>{"hello", "help"}));
    // Takes the suggestion without the prefix; the list adds "hel" itself. Characters 0 to 2 are
    // then the typed part and 3 is the first suggested one, which is why the colours are read at 0
    // and 3.
    const auto row = list().attributedRowText("lo");
    ASSERT_TRUE(row);
    EXPECT_EQ(std::get<NSColor>(*row->attribute(NSAttributedString::NSForegroundColorAttributeName, 0)),
              NSColor::labelColor());
    EXPECT_EQ(std::get<NSColor>(*row->attribute(NSAttributedString::NSForegroundColorAttributeName, 3)),
              NSColor::secondaryLabelColor());
    const CGFloat seam = CTLineGetOffsetForStringIndex(CTLineCreateWithAttributedString(*row), 3, nullptr);
    // One value is read from the laid-out line "hello", the other from "hel" measured alone, so a
    // small difference is allowed.
    EXPECT_NEAR(seam, overlay_text::measure("hel", NSFont::systemFont(13)).width, 0.01);
    EXPECT_EQ(list().maxSeam(), seam);
    // The inset reaches to the seam, not to the start of the row, so it is the suggested part that
    // lines up with the caret.
    EXPECT_EQ(list().textLeadingInset(), 9 + seam);
    const CGFloat widestRow = std::max(list().rowMetrics()[0].width, list().rowMetrics()[1].width);
    EXPECT_EQ(widestRow, width("hello"));
    EXPECT_EQ(list().intrinsicContentSize().width, std::ceil(widestRow + 18));
    // Right to left the caret goes at the seam.
    show({"\u05D5\u05DD"}, "\u05E9\u05DC", false, true);
    EXPECT_EQ(list().caretAnchorOffset(), 9 + list().maxSeam());
}

// A correction replaces the suggestions: three are passed, yet one row appears, made of the
// correction and its continuation. The struck text is not in the row, and the width has no 19
// because there is no badge.
TEST_F(InlineSuggestionsTest, TheCorrectionIsOneRow) {
    ADI correction;
    correction.strikethroughText = "teh";
    correction.correctionText = "the";
    correction.continuationText = " cat";
    const CGSize size = show({"one", "two", "three"}, std::nullopt, false, false, correction);
    EXPECT_EQ(rows(), (std::vector<std::string>{"the cat"}));
    EXPECT_EQ(size, (CGSize{std::ceil(width("the cat") + 18), std::ceil(lineHeight() + 7)}));
    // The first part of the row is the label, as no badge stands before it.
    const auto label = std::static_pointer_cast<NSTextField>(
        static_cast<NSStackView&>(*list().stackView->arrangedSubviews()[0]).arrangedSubviews()[0]);
    const NSAttributedString text = label->attributedStringValue();
    EXPECT_EQ(std::get<NSColor>(*text.attribute(NSAttributedString::NSForegroundColorAttributeName, 0)),
              autocorrectCorrectionGreen());
    // In "the cat" index 4 is the "c", so this reads the continuation's colour, while index 0
    // reads the correction's.
    EXPECT_EQ(std::get<NSColor>(*text.attribute(NSAttributedString::NSForegroundColorAttributeName, 4)),
              NSColor::secondaryLabelColor());
    // Even without suggestions.
    EXPECT_NE(show({}, std::nullopt, false, false, correction), (CGSize{0, 0}));
}

TEST_F(InlineSuggestionsTest, NothingToShow) {
    // An empty list gives no width of its own, but the controller turns nothing to show into a
    // plain (0, 0).
    EXPECT_EQ(list().intrinsicContentSize(), (CGSize{NSView::noIntrinsicMetric, 0}));
    EXPECT_EQ(show({}), (CGSize{0, 0}));
    EXPECT_FALSE(controller.activePanel);
    // A blank or very long suggestion measures without failing.
    EXPECT_GT(show({" ", std::string(3000, 'x'), "e\u0301\u0301"}).width, 1000);
}

TEST_F(InlineSuggestionsTest, AnyModelOutputMeasuresAndDraws) {
    const std::vector<std::string> texts = {
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",  // right to left
        "mixed \u05E2\u05D1\u05E8\u05D9\u05EA and English",
        "e\u0301\u0302\u0303 combining",
        "\U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467",
        "",
        " \t ",
        std::string(4000, 'w'),
        std::string("\xFF\xFE bad bytes"),
    };
    // An absent prefix leaves the badges on, while an empty one drops them. The last one ends in a
    // combining mark, so the seam falls right after a composed character.
    const std::vector<std::optional<std::string>> prefixes = {std::nullopt, "", "\u05E9", "e\u0301"};
    for (const auto& prefix : prefixes) {
        for (const bool rtl : {false, true}) {
            const CGSize size = show(texts, prefix, false, rtl);
            // Asserted, because layout and drawing below need a real width.
            ASSERT_GT(size.width, 0);
            EXPECT_TRUE(std::isfinite(list().textLeadingInset()));
            EXPECT_TRUE(std::isfinite(list().caretAnchorOffset()));
            // The 4000 letters are far wider than the bitmap, so the width is capped at 600; this
            // also lays the rows out in less room than they ask for.
            list().setFrame(CGRect(CGPoint::zero(), CGSize{std::min<CGFloat>(size.width, 600), size.height}));
            list().layout();
            auto context = CGContext::bitmap(600, 300, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
            // No pixel is compared: the check is that drawing such text runs to its end.
            list().displayHierarchy(*context);
        }
    }
}

// A space is kept on the side where the text meets a badge or the typed prefix and removed on the
// free side. " llo " after "he" becomes " llo", since the space in front separates words; right to
// left the kept side is swapped.
TEST_F(InlineSuggestionsTest, TrimmingFollowsTheBadges) {
    struct Case {
        std::string name;
        InlineSuggestionBadgePosition position;
        bool forceHide;
        std::optional<std::string> prefix;
        bool rtl;
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    const auto leading = InlineSuggestionBadgePosition::leading, trailing = InlineSuggestionBadgePosition::trailing;
    const Case cases[] = {
        {"leading badges", leading, false, std::nullopt, false, {" hello ", " there"}, {" hello", " there"}},
        {"trailing badges", trailing, false, std::nullopt, false, {" hello ", " there"}, {"hello ", "there"}},
        {"badges forced off", leading, true, std::nullopt, false, {" hello ", " there"}, {"hello", "there"}},
        {"after a prefix", leading, false, "he", false, {" llo "}, {" llo"}},
        {"after a prefix, right to left", leading, false, "he", true, {" llo "}, {"llo "}},
    };
    for (const Case& c : cases) {
        OverlaySettings::inlineListBadgePosition().setValue(c.position);
        show(c.input, c.prefix, c.forceHide, c.rtl);
        // The list holds the trimmed texts without the prefix, which is joined in only when a row
        // is built.
        EXPECT_EQ(list().suggestions, c.expected) << c.name;
    }
    // One suggestion without its badge is trimmed at both ends.
    OverlaySettings::inlineListHideSingleBadge().setValue(true);
    show({" hello "});
    // The loop left the badge position at leading, which would keep the front space if a badge
    // were shown. Hiding the single badge frees both ends.
    EXPECT_EQ(list().suggestions, (std::vector<std::string>{"hello"}));
}

// Rows are compared as shared pointers, so equal means the very same view objects. Each saved
// vector is a copy that keeps the old rows alive, so a new row cannot turn up at an old address.
TEST_F(InlineSuggestionsTest, TheSameContentRebuildsNothing) {
    const NSFont font = NSFont::systemFont(15);
    show({"lo", "p"}, "hel", false, false, std::nullopt, font);
    const auto before = list().stackView->arrangedSubviews();
    // Called only to fill the cache, so that its survival can be checked below.
    list().rowMetrics();
    ASSERT_TRUE(list().rowMetricsCache);
    // Makes the other panel active in between: the next show has to switch back to the list even
    // though it rebuilds nothing.
    controller.showMessage("No alternatives found.", std::nullopt);
    ASSERT_EQ(controller.activePanel, controller.wordAlternativesView);

    // An equal font made anew is the same font.
    const CGSize size = show({"lo", "p"}, "hel", false, false, std::nullopt, NSFont::systemFont(15));
    EXPECT_EQ(list().stackView->arrangedSubviews(), before);
    EXPECT_TRUE(list().rowMetricsCache);
    EXPECT_EQ(controller.activePanel, controller.listView);
    EXPECT_EQ(size, list().intrinsicContentSize());

    // Another font rebuilds and measures again.
    show({"lo", "p"}, "hel", false, false, std::nullopt, NSFont::systemFont(20));
    EXPECT_NE(list().stackView->arrangedSubviews(), before);
    EXPECT_GT(list().maxSeam(), overlay_text::measure("hel", font).width);
    EXPECT_EQ(list().rowMetricsCache->first, NSFont::systemFont(20));

    // A correction with another struck text but the same correction and continuation.
    ADI correction;
    correction.strikethroughText = "teh";
    correction.correctionText = "the";
    correction.continuationText = " cat";
    show({"x"}, std::nullopt, false, false, correction);
    const auto corrected = list().stackView->arrangedSubviews();
    correction.strikethroughText = "hte";
    show({"x"}, std::nullopt, false, false, correction);
    // The struck text is not part of the row, so changing only that leaves the rows as they are.
    EXPECT_EQ(list().stackView->arrangedSubviews(), corrected);
    // An absent prefix differs from an empty one.
    show({"x"});
    const auto plain = list().stackView->arrangedSubviews();
    show({"x"}, "");
    EXPECT_NE(list().stackView->arrangedSubviews(), plain);
}

TEST_F(InlineSuggestionsTest, MessagesAndTheActivePanel) {
    // Before any show nothing is framed.
    controller.view();
    controller.layoutActivePanel(CGRect(0, 0, 100, 30));
    EXPECT_TRUE(list().isHidden());
    EXPECT_TRUE(controller.wordAlternativesView->isHidden());

    show({"tonight"});
    EXPECT_EQ(controller.showMessage("", std::nullopt), (CGSize{0, 0}));
    EXPECT_EQ(controller.activePanel, controller.listView);

    const CGSize size = controller.showMessage("No alternatives found.", std::nullopt);
    EXPECT_EQ(size, controller.wordAlternativesView->fittingSize());
    EXPECT_EQ(controller.wordAlternativesView->message(), "No alternatives found.");
    // Unhidden by hand, because the list was never framed here. Otherwise the check below would
    // pass without layoutActivePanel hiding it.
    list().setHidden(false);
    controller.layoutActivePanel(CGRect(4, 6, size.width, size.height));
    EXPECT_TRUE(list().isHidden());
    EXPECT_FALSE(controller.wordAlternativesView->isHidden());
    EXPECT_EQ(controller.wordAlternativesView->frame(), CGRect(4, 6, size.width, size.height));

    controller.hidePanels();
    EXPECT_TRUE(controller.wordAlternativesView->isHidden());
    // The active panel outlives hiding, so a later layoutActivePanel would show the message panel
    // again without a new showing call.
    EXPECT_EQ(controller.activePanel, controller.wordAlternativesView);
}

TEST_F(InlineSuggestionsTest, TheWindowIsAClearClickThroughOverlay) {
    // Set before the window is made, since the window is expected at this level right after
    // construction.
    OverlaySettings::overlayWindowLevel().setValue(40);
    InlineSuggestionsOverlayWindow window(CGRect::zero(), NSWindow::borderless, false);
    testing::expectClearClickThroughOverlay(window, NSWindow::Level{40});
    const auto& root = window.overlayViewController->view();
    EXPECT_TRUE(root->isFlipped());
    ASSERT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(root->subviews()[0], window.overlayViewController->listView);
    EXPECT_EQ(root->subviews()[1], window.overlayViewController->wordAlternativesView);
    for (const auto& panel : root->subviews()) {
        EXPECT_TRUE(panel->isHidden());
        // The panels are placed by setting their frames, not by constraints, so the translation
        // stays on.
        EXPECT_TRUE(panel->translatesAutoresizingMaskIntoConstraints());
    }
}

TEST_F(InlineSuggestionsTest, TheGlassLooksShadowLiesOutsideThePanel) {
    const CGSize size = show({"tonight", "later"});
    list().setFrame(CGRect(CGPoint::zero(), size));
    list().layout();
    ASSERT_TRUE(list().glassEffectView);
    EXPECT_FALSE(list().vibrantBackgroundView);
    EXPECT_EQ(list().glassEffectView->cornerRadius(), 11);
    EXPECT_EQ(list().glassEffectView->contentView(), list().contentContainer);
    EXPECT_TRUE(list().borderView->usesLayerBorder());
    EXPECT_EQ(list().borderView->layer()->borderWidth(), 0.5);
    EXPECT_FLOAT_EQ(list().layer()->shadowOpacity(), 0);
    const auto& overlay = *list().shadowOverlayView;
    EXPECT_FALSE(overlay.isHidden());
    // As the last subview it is drawn above its siblings, the glass included.
    EXPECT_EQ(list().subviews().back().get(), &overlay);
    // The overlay sticks out 17 points on each side, so both dimensions grow by 34. The shadow
    // path starts at (17, 17) in the overlay's own coordinates, which is (0, 0) in the list: the
    // panel's own outline.
    EXPECT_EQ(overlay.frame(), CGRect(-17, -17, size.width + 34, size.height + 34));
    EXPECT_EQ(overlay.shadowSublayer->shadowPath(),
              CGPath::roundedRect(CGRect(17, 17, size.width, size.height), 11, 11));
}

}  // namespace
}  // namespace quillet
