#include "platform/appkit/text/text_engine.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillet
