/*
 * Tests the panel in two layers. The geometry tests feed hand-written measures to the arithmetic
 * and compare exact numbers, with no view or font involved. The view tests create a real panel,
 * set content through its setters and compare sizes with text measured separately by the fixture's
 * helpers. Some of them also render into a bitmap, either to clear the pending display flag or to
 * read pixels. Settings are shared between tests, so the fixture puts them back when it is
 * destroyed.
 */
#include "overlays/word_alternatives_list_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "overlays/overlay_text.h"
#include "overlays/overlays_test_support.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/text/ct_line.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Geometry = WordAlternativesListGeometry;
using Mode = Geometry::Mode;
using Row = EmojiSuggestionRow;

// ---- Geometry over numbers ------------------------------------------------------------------

Geometry::Measures words(bool rtl, bool seam, std::vector<Geometry::RowMetrics> rows) {
    // The prefix and word widths are fixed at 20 and 50 whatever the rows say. The left-to-right
    // width is thus 70 in each case, which tells it apart from widths taken from the rows.
    Geometry::Measures m;
    m.mode = Mode::words;
    m.isRTL = rtl;
    m.usesSeamAlignment = seam;
    m.rowCount = rows.size();
    m.rowHeight = 16;
    m.typedPrefixWidth = 20;
    m.largestWordWidth = 50;
    // The count is read above, before the rows are moved from.
    m.rows = std::move(rows);
    return m;
}

TEST(WordAlternativesListGeometryTest, ContentWidthAndRowOffsets) {
    // Pairs of seam and width. The largest seam and the largest rest sit in different rows, so
    // taking both from one row would give a wrong sum.
    const std::vector<Geometry::RowMetrics> rows = {{20, 60}, {30, 45}, {10, 70}};
    struct Case {
        std::string name;
        Geometry::Measures m;
        CGFloat contentWidth;
        std::vector<CGFloat> offsets;  // rows 0 to 2, then one past the end
    };
    // Expected offsets at the seam are 30 - 20, 30 - 30 and 30 - 10. Right to left without a
    // prefix they are 70 - 60, 70 - 45 and 70 - 70.
    const Case cases[] = {
        // Largest seam 30 and largest rest 60 (70 - 10).
        {"aligned at the seam", words(true, true, rows), 90, {10, 0, 20, 0}},
        {"right to left without a prefix", words(true, false, rows), 70, {10, 25, 0, 0}},
        {"left to right", words(false, false, rows), 70, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::contentWidth(c.m), c.contentWidth) << c.name;
        // The last index is one past the rows and checks that the answer is 0 instead of a read
        // out of range.
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(Geometry::rowOffset(c.m, i), c.offsets[i]) << c.name << " row " << i;
        }
    }
}

TEST(WordAlternativesListGeometryTest, SizesAndAnchorsOfEachMode) {
    Geometry::Measures message;
    message.mode = Mode::message;
    // Has to be cleared by hand: the default is true, and caretAnchorOffset would then skip the
    // message width and give 10.
    message.messageIsEmpty = false;
    message.rowCount = 1;
    message.rowHeight = 16;
    message.messageWidth = 140;

    Geometry::Measures emoji;
    emoji.mode = Mode::emoji;
    emoji.rowCount = 3;
    emoji.rowHeight = 23;
    emoji.emojiBadgeSize = 15;
    emoji.largestEmojiWidth = 22;
    Geometry::Measures named = emoji;
    // Differs from the unnamed case by the names alone, so the two show that names add 80 + 8 to
    // the width and leave the caret anchor at 54.
    named.largestShortNameWidth = 80;

    // Whole-row widths give 60 + 42 = 102. At the seam the rests are 40 and 15, so the column is
    // 30 + 40 = 70 and the panel 112, with the anchor at 10 + 30.
    const std::vector<Geometry::RowMetrics> rows = {{20, 60}, {30, 45}};
    struct Case {
        std::string name;
        Geometry::Measures m;
        CGSize fitting;
        CGFloat leading;
        CGFloat anchor;
    };
    // The message is 140 + 20 wide and 16 + 12 high, with its anchor at 140 + 10. Default measures
    // are in the empty mode and still give a leading inset of 32.
    const Case cases[] = {
        {"nothing", Geometry::Measures{}, {NSView::noIntrinsicMetric, 0}, 32, 32},
        {"message", message, {160, 28}, 10, 150},
        // 15 + 20 + 7 + 22; 3 rows of 23 with 2 between and 12.
        {"emoji without names", emoji, {64, 85}, 32, 54},
        {"emoji with names", named, {152, 85}, 32, 54},
        // 20 + 50 + 42 wide; 2 × 16 + 2 + 12 high; the rest begins after the prefix.
        {"words left to right", words(false, false, rows), {112, 46}, 52, 102},
        // Right to left: rows end at the right, the anchor at the column's end.
        {"words right to left", words(true, false, rows), {102, 46}, 30, 70},
        // Largest seam 30 plus largest rest 40.
        {"words at the seam", words(true, true, rows), {112, 46}, 30, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::fittingSize(c.m), c.fitting) << c.name;
        EXPECT_EQ(Geometry::textLeadingInset(c.m), c.leading) << c.name;
        EXPECT_EQ(Geometry::caretAnchorOffset(c.m), c.anchor) << c.name;
    }
}

TEST(WordAlternativesListGeometryTest, ShortNamesAreCutAroundTheirMatch) {
    // Forty characters, a to z then A to N.
    const std::string forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    using Range = Row::MatchRange;
    struct Case {
        std::string name;
        std::optional<std::string> shortName;
        std::optional<Range> range;
        std::int64_t m;
        std::optional<std::string> expectedName;
        std::optional<Range> expectedRange;
    };
    // The cases walk through the branches in the order the code tries them: unchanged, head, tail,
    // match too long, and a window cut at both ends. With forty characters a letter's place in the
    // alphabet gives its position, so the windows are easy to check by eye.
    const Case cases[] = {
        {"no name", std::nullopt, std::nullopt, 32, std::nullopt, std::nullopt},
        {"short enough", "thumbs up", Range{0, 6}, 32, "thumbs up", Range{0, 6}},
        {"m below 3 leaves it", forty, Range{1, 2}, 2, forty, Range{1, 2}},
        {"no match: the head", forty, std::nullopt, 10, "abcdefghi\u2026", std::nullopt},
        {"match in the head", forty, Range{2, 5}, 10, "abcdefghi\u2026", Range{2, 5}},
        {"match at the very start", forty, Range{0, 3}, 10, "abcdefghi\u2026", Range{0, 3}},
        // c - (m - 1) = 31: the tail "…FGHIJKLMN"; (37, 40) moves by 40 - 10 + 1 - 1.
        {"match at the end", forty, Range{37, 40}, 10, "\u2026FGHIJKLMN", Range{7, 10}},
        // Wider than m - 2: the head without a match.
        {"match too long to show", forty, Range{12, 22}, 10, "abcdefghi\u2026", std::nullopt},
        // Past the head and before the tail: s = min(max(5 - (30 - 28) / 2, 1), 9) = 4, so "…",
        // 30 characters from 4 and "…" (32 in all).
        {"long match near the middle", forty, Range{5, 33}, 32, "\u2026efghijklmnopqrstuvwxyzABCDEFGH\u2026",
         Range{2, 30}},
        // s = min(max(10 - (6 - 2) / 2, 1), 33) = 8.
        {"short match in the middle", forty, Range{10, 12}, 8, "\u2026ijklmn\u2026", Range{3, 5}},
        // An empty match does not survive.
        {"empty match", forty, Range{20, 20}, 8, "\u2026rstuvw\u2026", std::nullopt},
    };
    for (const Case& c : cases) {
        // The emoji has to come through untouched in every case, since cutting concerns the name
        // and its range.
        const Row shortened = Geometry::truncatedEmojiRow({"👍", c.shortName, c.range}, c.m);
        EXPECT_EQ(shortened.emoji, "👍") << c.name;
        EXPECT_EQ(shortened.shortName, c.expectedName) << c.name;
        EXPECT_EQ(shortened.matchRange, c.expectedRange) << c.name;
    }
    // Characters are clusters: a flag or an accented letter is never split.
    const std::string flags = "🇫🇷🇩🇪🇮🇹🇪🇸e\u0301e\u0301";
    // Four flags and two accented letters are six clusters. A limit of 4 keeps three of them and
    // the ellipsis, although each flag is two code points and eight bytes.
    EXPECT_EQ(Geometry::truncatedEmojiRow({"🏳", flags, std::nullopt}, 4).shortName, "🇫🇷🇩🇪🇮🇹\u2026");
    // The match starts at 5, at or past 6 - 3 = 3, so the tail is kept: the last flag and both
    // accented letters.
    EXPECT_EQ(Geometry::truncatedEmojiRow({"🏳", flags, Row::MatchRange{5, 6}}, 4).shortName,
              std::string("\u2026🇪🇸e\u0301e\u0301"));
}

// ---- The view -------------------------------------------------------------------------------

class WordAlternativesListViewTest : public sim::SimTest {
protected:
    // Several tests change overlay settings, which outlive the fixture; without the reset a
    // changed maximum or opacity would leak into later tests.
    ~WordAlternativesListViewTest() override { testing::resetOverlaySettings(); }

    static CGFloat width(const std::string& text, const NSFont& font) {
        // Rounds up just as the view's measures do, so that sums of widths can be compared
        // exactly.
        return std::ceil(overlay_text::measure(text, font).width);
    }
    static CGFloat rowHeight(const NSFont& font) {
        // Covers word and message rows. The emoji test computes its own height, because the emoji
        // font and badge size come from settings.
        return std::max<CGFloat>(std::ceil(overlay_text::lineHeight(font)), 15);
    }
    static CGImage render(NSView& view) {
        // The bitmap has the size of the frame with fractions cut off, so the panel needs a frame
        // of non-zero size before it is rendered.
        const CGSize size = view.frame().size;
        auto context = CGContext::bitmap(static_cast<std::size_t>(size.width), static_cast<std::size_t>(size.height), 8,
                                         CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        view.layoutSubtreeIfNeeded();
        // layoutSubtreeIfNeeded may find nothing to do, so layout is also called directly to give
        // the subviews and the shadow path their current size before drawing.
        view.layout();
        view.displayHierarchy(*context);
        return *context->makeImage();
    }

    // Created anew for each test and starting in the empty mode with a zero frame.
    std::shared_ptr<WordAlternativesListView> list = WordAlternativesListView::make();
};

TEST_F(WordAlternativesListViewTest, WordsAfterATypedPrefix) {
    const NSFont font = NSFont::systemFont(13);
    // The 13-point font is below the maximum list size, so the list uses it unchanged and the
    // helpers can measure with the same font.
    list->setWords({"lo", "p", "met"}, "hel", font, false);
    EXPECT_EQ(list->mode(), Mode::words);
    const CGFloat widest = std::max({width("lo", font), width("p", font), width("met", font)});
    // Three rows have two gaps of 2 between them, hence the 4, and 12 of vertical padding.
    EXPECT_EQ(list->fittingSize(),
              (CGSize{std::ceil(width("hel", font) + widest + 42), std::ceil(3 * rowHeight(font) + 4 + 12)}));
    EXPECT_EQ(list->intrinsicContentSize(), list->fittingSize());
    // The setter resizes the frame by itself; no layout pass has run yet.
    EXPECT_EQ(list->frame().size, list->fittingSize());
    EXPECT_EQ(list->textLeadingInset(), 32 + width("hel", font));
    EXPECT_EQ(list->caretAnchorOffset(), 32 + width("hel", font) + widest);
    EXPECT_EQ(list->cursorGap(), 2);
    EXPECT_EQ(list->shadowInset(), 0);

    // The prefix solid, the rest at the text opacity, and the seam after the prefix's units.
    const NSAttributedString row = list->rowAttributedString("hel", "lo", font);
    EXPECT_EQ(row.string(), "hello");
    const auto colour = [&](std::int64_t i) {
        return std::get<NSColor>(*row.attribute(NSAttributedString::NSForegroundColorAttributeName, i));
    };
    EXPECT_EQ(colour(0), NSColor::labelColor());
    // Index 3 is the first unit after "hel", where the fading begins; 0.66 is the text opacity
    // when no setting has been changed.
    EXPECT_EQ(colour(3), NSColor::labelColor().withAlphaComponent(0.66));
    const auto& metrics = list->rowMetrics();
    ASSERT_EQ(metrics.size(), 3u);
    // A line built from the same attributed string has to give the very same seam and width, so
    // the comparison is exact.
    const CTLineRef line = CTLineCreateWithAttributedString(row);
    EXPECT_EQ(metrics[0].seam, CTLineGetOffsetForStringIndex(line, 3, nullptr));
    EXPECT_EQ(metrics[0].width, CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr));
}

TEST_F(WordAlternativesListViewTest, LeadingSpacesAreNeitherDrawnNorMeasuredWithoutAPrefix) {
    // Both words lose their leading spaces, so the size has to equal that of the trimmed words set
    // afterwards.
    list->setWords({"  the", " a"}, std::nullopt, std::nullopt, false);
    const CGSize spaced = list->fittingSize();
    EXPECT_EQ(list->displayWord("  the"), "the");
    list->setWords({"the", "a"}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(list->fittingSize(), spaced);
    // With a prefix, even an empty one, words are kept whole.
    list->setWords({" the"}, "", std::nullopt, false);
    EXPECT_EQ(list->displayWord(" the"), " the");
}

TEST_F(WordAlternativesListViewTest, RightToLeftRowsAlignAtTheSeamOrTheRight) {
    // Two alternatives of different length, so the rows differ in width and the offsets have
    // something to even out.
    const std::vector<std::string> alternatives = {"\u05DD\u05D5\u05DC", "\u05D4"};
    list->setWords(alternatives, "\u05E9\u05DC", std::nullopt, true);
    ASSERT_TRUE(list->usesSeamAlignment());
    // A reference into the metrics cache. It stays good while rowOffset measures again with the
    // same font, but must not be read after the next setWords.
    const auto& seamed = list->rowMetrics();
    const CGFloat maxSeam = std::max(seamed[0].seam, seamed[1].seam);
    EXPECT_GT(maxSeam, 0);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(list->rowOffset(i), maxSeam - seamed[i].seam);
    // The anchor is the common seam past the padding of 10; the badge does not count, because it
    // stands at the right.
    EXPECT_EQ(list->caretAnchorOffset(), 10 + maxSeam);
    // The leading inset uses the prefix measured by itself and rounded up, not the seam. No font
    // was given, so the 13-point system font applies.
    EXPECT_EQ(list->textLeadingInset(), 10 + width("\u05E9\u05DC", NSFont::systemFont(13)));

    // The same words without a prefix switch from seam alignment to plain right alignment, and all
    // rows now end at the widest one's edge.
    list->setWords(alternatives, std::nullopt, std::nullopt, true);
    EXPECT_FALSE(list->usesSeamAlignment());
    const auto& plain = list->rowMetrics();
    const CGFloat widest = std::max(plain[0].width, plain[1].width);
    EXPECT_EQ(list->contentWidth(), widest);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(list->rowOffset(i), widest - plain[i].width);
    EXPECT_EQ(list->caretAnchorOffset(), widest + 10);
    // Two rows have the indices 0 and 1, so 2 is past the end.
    EXPECT_EQ(list->rowOffset(2), 0);
}

TEST_F(WordAlternativesListViewTest, TheListFontIsTheFieldsUpToTheMaximum) {
    struct Case {
        std::string name;
        std::optional<NSFont> font;
        CGFloat size;
    };
    // The sizes cover the fallback, a font kept as it is and one cut down; 16 is the maximum while
    // the setting is unchanged.
    const Case cases[] = {
        {"no font", std::nullopt, 13},
        {"a small font", NSFont::systemFont(11), 11},
        {"a 24-point font", NSFont::systemFont(24), 16},
    };
    for (const Case& c : cases) {
        list->setWords({"one"}, std::nullopt, c.font, false);
        EXPECT_EQ(list->listFont().pointSize(), c.size) << c.name;
        // A single row has no gap, so the height is the row and the padding of 12.
        EXPECT_EQ(list->fittingSize().height, std::ceil(list->rowHeight() + 12)) << c.name;
        EXPECT_EQ(list->rowHeight(), rowHeight(NSFont::systemFont(c.size))) << c.name;
    }
    // The next setWords repeats the content of the last case and returns early. The size still
    // becomes 20, because listFont reads the setting each time it is called.
    OverlaySettings::wordListMaximumFontSize().setValue(20);
    list->setWords({"one"}, std::nullopt, NSFont::systemFont(24), false);
    EXPECT_EQ(list->listFont().pointSize(), 20);
}

TEST_F(WordAlternativesListViewTest, EachSetterSwitchesModeAndRepeatsDoNothing) {
    const NSFont font = NSFont::systemFont(13);
    list->setWords({"a", "b"}, "x", font, false);
    // Sets a message over words with a prefix, to show that the setter clears what belongs to the
    // other mode.
    list->setMessage("No alternatives found.", font);
    EXPECT_EQ(list->mode(), Mode::message);
    EXPECT_TRUE(list->words().empty());
    EXPECT_FALSE(list->typedPrefix());
    EXPECT_EQ(list->fittingSize(),
              (CGSize{std::ceil(width("No alternatives found.", font) + 20), std::ceil(rowHeight(font) + 12)}));
    EXPECT_EQ(list->textLeadingInset(), 10);
    EXPECT_EQ(list->caretAnchorOffset(), width("No alternatives found.", font) + 10);

    // Rendering clears the pending display flag. Without that the following checks could not tell
    // a skipped refresh from one still waiting to be drawn.
    render(*list);
    list->rowMetrics();
    ASSERT_FALSE(list->contentView->needsDisplay());
    list->setMessage("No alternatives found.", font);
    EXPECT_FALSE(list->contentView->needsDisplay());
    // Another font is another content.
    list->setMessage("No alternatives found.", NSFont::systemFont(12));
    EXPECT_TRUE(list->contentView->needsDisplay());

    // One row with a name and a match and one without either, so both forms take part in the
    // comparison of repeated rows.
    const std::vector<Row> rows = {{"😀", "grinning face", Row::MatchRange{0, 4}}, {"😃", std::nullopt, std::nullopt}};
    list->setEmojiRows(rows);
    EXPECT_EQ(list->mode(), Mode::emoji);
    EXPECT_FALSE(list->message());
    // Emoji rows take their font from the settings, and the font of the earlier message is
    // dropped.
    EXPECT_FALSE(list->displayFont());
    render(*list);
    list->setEmojiRows(rows);
    EXPECT_FALSE(list->contentView->needsDisplay());
    EXPECT_EQ(list->textLeadingInset(), 15 + 17);

    list->setWords({"a"}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(list->mode(), Mode::words);
    EXPECT_TRUE(list->emojiRows().empty());
    render(*list);
    list->setWords({"a"}, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(list->contentView->needsDisplay());
    // A setter drops the cache; the new size measures the new words.
    ASSERT_TRUE(list->rowMetricsCache);
    // A copy, not a reference: the next setWords destroys the cached vector.
    const auto before = list->rowMetricsCache->second;
    list->setWords({"mmm"}, std::nullopt, std::nullopt, false);
    // The cache is already filled again, because the setter's refresh measures the new rows to
    // size the panel.
    ASSERT_TRUE(list->rowMetricsCache);
    EXPECT_GT(list->rowMetricsCache->second[0].width, before[0].width);
}

TEST_F(WordAlternativesListViewTest, EmojiRowsSizeByTheirWidestEmojiAndName) {
    const std::vector<Row> rows = {{"😀", "grinning face", std::nullopt}, {"😃", "smiley", Row::MatchRange{0, 3}}};
    list->setEmojiRows(rows);
    const NSFont emojiFont = NSFont::systemFont(19);
    const CGFloat emoji = std::max(width("😀", emojiFont), width("😃", emojiFont));
    // The first row has the longer name and the names are monospaced, so its width is the one that
    // sizes the column.
    const CGFloat name = std::ceil(list->shortNameAttributedString(rows[0])->size().width);
    const CGFloat rowHeight = std::max<CGFloat>(15, std::ceil(overlay_text::lineHeight(emojiFont)));
    EXPECT_EQ(list->rowHeight(), rowHeight);
    // 27 is the padding of 20 and the gap of 7 after the badge; the final 8 separates emoji and
    // name. Two rows have a single gap of 2.
    EXPECT_EQ(list->fittingSize(), (CGSize{std::ceil(15 + 27 + emoji + name + 8), std::ceil(2 * rowHeight + 2 + 12)}));
    EXPECT_EQ(list->caretAnchorOffset(), 32 + emoji);
    // The match in semibold at the full label colour, the rest regular and faded.
    const NSAttributedString text = *list->shortNameAttributedString(rows[1]);
    EXPECT_EQ(text.string(), "smiley");
    const auto font = [&](std::int64_t i) {
        return std::get<NSFont>(*text.attribute(NSAttributedString::NSFontAttributeName, i));
    };
    // The match covers characters 0 to 2, so index 0 is semibold and index 3 is the first regular
    // one.
    EXPECT_EQ(font(0), NSFont::monospacedSystemFont(12, NSFont::Weight::semibold()));
    EXPECT_EQ(font(3), NSFont::monospacedSystemFont(12, NSFont::Weight::regular()));
    // An empty name gives no text at all, the same as a missing one, so it adds no name column.
    EXPECT_FALSE(list->shortNameAttributedString({"😃", "", std::nullopt}));
}

TEST_F(WordAlternativesListViewTest, AnEmptyListIsFlatAndDrawsNothing) {
    EXPECT_EQ(list->mode(), Mode::empty);
    EXPECT_EQ(list->fittingSize(), (CGSize{NSView::noIntrinsicMetric, 0}));
    // Words are set first, so that the following empty list has to bring an existing height back
    // to 0.
    list->setWords({"a"}, std::nullopt, std::nullopt, false);
    list->setWords({}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(list->frame().height(), 0);
    EXPECT_EQ(list->fittingSize(), (CGSize{NSView::noIntrinsicMetric, 0}));
    // Model output of any size: a blank, a long and a combining word measure without failing.
    for (const bool rtl : {false, true}) {
        // The last word is not valid UTF-8, and the blank one becomes empty in the pass without a
        // prefix. The word of 5000 letters makes the panel wider than 1000 in both directions.
        list->setWords({" ", std::string(5000, 'w'), "e\u0301\u0301", "\U0001F44D\U0001F3FD", "\xFF\xFE"},
                       rtl ? std::optional<std::string>("\u05E9") : std::nullopt, std::nullopt, rtl);
        EXPECT_GT(list->fittingSize().width, 1000);
        // Narrows the frame before rendering, which keeps the bitmap small and also draws rows
        // wider than the panel.
        list->setFrame(CGRect(0, 0, 600, list->fittingSize().height));
        render(*list);
    }
}

TEST_F(WordAlternativesListViewTest, WithoutBackgroundOpacityOnlyTheMaterialAndBorderShow) {
    list->setWords({"a"}, std::nullopt, std::nullopt, false);
    const CGFloat w = list->frame().width(), h = list->frame().height();
    // Right of the text, inside the border.
    const auto x = static_cast<std::size_t>(w - 4), y = static_cast<std::size_t>(h / 2);
    const testing::Rgba filled = testing::pixelAt(render(*list), x, y);
    // No setter is called: drawList reads the opacity while drawing, so the next render already
    // shows the change.
    OverlaySettings::wordListBackgroundOpacity().setValue(0);
    const testing::Rgba bare = testing::pixelAt(render(*list), x, y);

    // The same as the panel without its drawing: the blurred material (and the shadow under it).
    list->contentView->setHidden(true);
    const testing::Rgba materialOnly = testing::pixelAt(render(*list), x, y);
    EXPECT_EQ(bare.r, materialOnly.r);
    EXPECT_EQ(bare.g, materialOnly.g);
    EXPECT_EQ(bare.a, materialOnly.a);
    // Guards against an empty comparison: if the fill had no visible effect at this pixel, the
    // equalities above would prove nothing.
    EXPECT_NE(filled.r, bare.r);
}

}  // namespace
}  // namespace quillet
