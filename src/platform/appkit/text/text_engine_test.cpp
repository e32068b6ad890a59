#include "platform/appkit/text/text_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillet {
namespace {

// At 20.48 points an em of the DejaVu fonts (2048 units) is 20.48 points: a hundredth of a
// point per unit, so the fonts' own tables give the expected values.
constexpr CGFloat kSize = 20.48;

void expectNear(const std::vector<CGFloat>& actual, const std::vector<CGFloat>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "offset " << i;
}

TEST(TextEngineTest, MetricsComeFromTheFontFiles) {
    ASSERT_TRUE(TextEngine::start());
    EXPECT_TRUE(TextEngine::start());
    for (const auto& face : {FontRegistry::systemFont(), FontRegistry::monospacedSystemFont()}) {
        SCOPED_TRACE(face.family);
        const auto metrics = TextEngine::metrics(face, kSize);
        ASSERT_TRUE(metrics);
        EXPECT_NEAR(metrics->ascent, 19.01, 1e-6);
        EXPECT_NEAR(metrics->descent, 4.83, 1e-6);
        EXPECT_NEAR(metrics->lineHeight(), 23.84, 1e-6);
    }
    // Sizes scale exactly, whole or not.
    EXPECT_NEAR(TextEngine::metrics(FontRegistry::systemFont(), kSize / 2)->ascent, 9.505, 1e-6);
}

TEST(TextEngineTest, OffsetsFollowTheAdvancesKerningAndTabStops) {
    const FontFace sans = FontRegistry::systemFont();
    const FontFace mono = FontRegistry::monospacedSystemFont();
    struct Case {
        const char* name;
        std::u16string text;
        FontFace face;
        std::vector<CGFloat> offsets;
    };
    const std::vector<Case> cases{
        {"proportional", u"aiW", sans, {0, 12.55, 18.24, 38.49}},
        {"monospaced", u"aiW", mono, {0, 12.33, 24.66, 36.99}},
        {"a kerned pair comes closer", u"AV", sans, {0, 12.70, 26.71}},
        {"a tab goes to the next 28-point stop", u"a\ta", sans, {0, 12.55, 28, 40.55}},
        {"empty", u"", sans, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto offsets = TextEngine::offsets(c.text, c.face, kSize);
        ASSERT_TRUE(offsets);
        expectNear(*offsets, c.offsets);
    }
}

// A long left-to-right line is measured in pieces between spaces; the carets stand where the
// whole line would put them.
TEST(TextEngineTest, ALongLineMeasuredInPiecesKeepsTheCaretsOfTheWholeLine) {
    const FontFace sans = FontRegistry::systemFont();
    std::u16string text;
    while (text.size() < 1500) text += u"Keep sentences short, AV WA Ty kerning pairs, and plain words. ";
    const auto whole = TextEngine::offsets(std::u16string_view(text).substr(0, 500), sans, 13, false);
    const auto pieces = TextEngine::offsets(text, sans, 13, false);
    ASSERT_TRUE(whole && pieces);
    ASSERT_EQ(pieces->size(), text.size() + 1);
    // The prefix's own end has no neighbour to kern with: up to the one before it.
    for (std::size_t k = 0; k < 500; ++k) EXPECT_NEAR((*pieces)[k], (*whole)[k], 0.01) << k;
    for (std::size_t k = 1; k < pieces->size(); ++k) EXPECT_GE((*pieces)[k], (*pieces)[k - 1]) << k;
}

TEST(TextEngineTest, AScalarOutsideTheBasicPlaneTakesItsTwoUnitsTogether) {
    // A glyph the font may lack: whatever its width, "a" after it still advances 12.55.
    const auto offsets = TextEngine::offsets(u"a\U0001D400a", FontRegistry::systemFont(), kSize);
    ASSERT_TRUE(offsets);
    ASSERT_EQ(offsets->size(), 5u);
    EXPECT_NEAR((*offsets)[1], 12.55, 1e-6);
    EXPECT_GT((*offsets)[3], (*offsets)[1]);
    EXPECT_NEAR((*offsets)[4] - (*offsets)[3], 12.55, 1e-6);
}

TEST(TextEngineTest, NothingForAFaceOrSizeItCannotMeasure) {
    const FontFace missing{"DejaVu Sans", false, "/nonexistent/DejaVuSans.ttf"};
    EXPECT_FALSE(TextEngine::metrics(missing, kSize));
    EXPECT_FALSE(TextEngine::offsets(u"a", missing, kSize));
    for (const CGFloat size : {0.0, -1.0, std::numeric_limits<CGFloat>::infinity(), std::nan("")}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(TextEngine::metrics(FontRegistry::systemFont(), size));
        EXPECT_FALSE(TextEngine::offsets(u"a", FontRegistry::systemFont(), size));
    }
}

// Mixed-direction lines of several runs: where each piece stands, against the single-run
// measure of the same piece.
TEST(TextEngineTest, LinesOfSeveralRunsStandInVisualOrder) {
    const FontFace sans = FontRegistry::systemFont();
    const FontFace mono = FontRegistry::monospacedSystemFont();
    const auto width = [](std::u16string_view text, const FontFace& face, CGFloat size) {
        const auto x = TextEngine::offsets(text, face, size).value();
        return *std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end());
    };
    // "abc " in sans, then Hebrew in mono, in a left-to-right paragraph.
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";
    const std::u16string text = u"abc " + hebrew;
    const std::vector<TextEngine::LineRun> runs{{4, sans, 12}, {4, mono, 16}};
    const auto ltr = TextEngine::layOutLine(text, runs, false);
    ASSERT_TRUE(ltr);
    ASSERT_EQ(ltr->pieces.size(), 2u);
    const CGFloat latin = width(u"abc ", sans, 12);
    const CGFloat rtl = width(hebrew, mono, 16);
    EXPECT_NEAR(ltr->width, latin + rtl, 1e-6);
    EXPECT_EQ(ltr->pieces[1].start, 4u);
    EXPECT_TRUE(ltr->pieces[1].rightToLeft);
    EXPECT_NEAR(ltr->leading[0], 0, 1e-6);
    EXPECT_NEAR(ltr->leading[4], latin + rtl, 1e-6);  // the Hebrew starts at its right end
    EXPECT_NEAR(ltr->trailing[7], latin, 1e-6);       // and ends against the Latin
    EXPECT_NEAR(ltr->leading[8], latin, 1e-6);

    // The same text in a right-to-left paragraph: the first word stands at the right, and the
    // space (neutral, between a Latin and a Hebrew letter) takes the paragraph's direction.
    const auto rtlLine = TextEngine::layOutLine(text, runs, true);
    ASSERT_TRUE(rtlLine);
    EXPECT_NEAR(rtlLine->width, ltr->width, 1e-6);
    EXPECT_NEAR(rtlLine->trailing[2], rtlLine->width, 1e-6);
    EXPECT_NEAR(rtlLine->leading[0], rtlLine->width - width(u"abc", sans, 12), 1e-6);
    EXPECT_NEAR(rtlLine->leading[3], rtlLine->leading[0], 1e-6);  // the space runs leftwards from "abc"
    EXPECT_NEAR(rtlLine->trailing[3], rtl, 1e-6);
    EXPECT_NEAR(rtlLine->leading[4], rtl, 1e-6);
    EXPECT_NEAR(rtlLine->trailing[7], 0, 1e-6);

    // Numbers inside right-to-left text keep their own order.
    const std::u16string mixed = hebrew + u" 123";
    const auto numbers = TextEngine::layOutLine(mixed, {{mixed.size(), sans, 12}}, true);
    ASSERT_TRUE(numbers);
    EXPECT_LT(numbers->leading[5], numbers->leading[6]);
    EXPECT_LT(numbers->leading[6], numbers->leading[7]);
    EXPECT_GT(numbers->leading[0], numbers->leading[7]);

    EXPECT_TRUE(TextEngine::isRightToLeftParagraph(u"123 " + hebrew + u" abc"));
    EXPECT_FALSE(TextEngine::isRightToLeftParagraph(u"123 abc " + hebrew));
    EXPECT_FALSE(TextEngine::isRightToLeftParagraph(u"123"));
}

TEST(TextEngineTest, LineLayoutEdges) {
    const FontFace sans = FontRegistry::systemFont();
    const auto empty = TextEngine::layOutLine(u"", {}, false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->leading, std::vector<CGFloat>{0});
    EXPECT_FALSE(TextEngine::layOutLine(u"ab", {}, false));
    // Text past the runs takes the last run's font; runs past the text are ignored.
    const auto longer = TextEngine::layOutLine(u"abcd", {{1, sans, 12}, {1, sans, 12}}, false);
    const auto one = TextEngine::offsets(u"abcd", sans, 12).value();
    ASSERT_TRUE(longer);
    EXPECT_NEAR(longer->width, one.back(), 0.5);  // kerning between pieces is not applied
    const auto shorter = TextEngine::layOutLine(u"ab", {{5, sans, 12}, {3, sans, 40}}, false);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->pieces.size(), 1u);
    // A face that cannot be measured: nothing.
    EXPECT_FALSE(
        TextEngine::layOutLine(u"ab", {{2, FontFace{"DejaVu Sans", false, "/nonexistent/DejaVuSans.ttf"}, 12}}, false));
}

}  // namespace
}  // namespace quillet
