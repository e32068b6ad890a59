/*
 * Checks the correction picture against a table of words, and the stored names and defaults of the
 * display settings. The table test calls a function that depends on its arguments alone, so it
 * needs no fixture. The settings test reads preferences and runs on the simulated platform.
 */
#include "completion/acceptance/autocorrect_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Fills only what the rows need. The optional scores stay empty and the source keeps its default.
ACS::ACR correction(std::string original, std::string corrected, std::int64_t backspaces) {
    ACS::ACR acr;
    acr.originalWord = std::move(original);
    acr.correctedWord = std::move(corrected);
    // makeAutocorrectDisplayInfo does not read this field, so it has no effect on the expected
    // values.
    acr.correctedPrefix = acr.correctedWord;
    acr.backspaceCount = backspaces;
    return acr;
}

TEST(AutocorrectDisplayTest, StylesTailsAndVisibleCounts) {
    // The inputs come first, then the three expected texts and the number of struck characters
    // already typed.
    struct Case {
        ACS::ACR acr;
        ADS style;
        bool tail;
        std::string struck, correction, continuation;
        std::int64_t visible;
    };
    // The rows pair both styles on the same word. In "teh" one letter is untyped, yet the
    // continuation is empty because "teh" and "the" end differently. In "recieve" 3 are untyped
    // but only "ve" is shared, so 2 characters become continuation. With the tail switch off, "ve"
    // moves back into the correction. In the accented row the prefix is "caf", and the 2 visible
    // characters would be 3 if bytes were counted.
    const std::vector<Case> cases = {
        {correction("teh", "the", 2), ADS::fullWord, true, "teh", "the", "", 2},
        {correction("teh", "the", 2), ADS::partialDiff, true, "eh", "he", "", 1},
        {correction("recieve", "receive", 4), ADS::fullWord, true, "recieve", "recei", "ve", 4},
        {correction("recieve", "receive", 4), ADS::partialDiff, true, "ieve", "ei", "ve", 1},
        {correction("recieve", "receive", 4), ADS::fullWord, false, "recieve", "receive", "", 4},
        {correction("recieve", "receive", 4), ADS::partialDiff, false, "ieve", "eive", "", 1},
        // All typed: the shared trailing space is not continuation.
        {correction("teh ", "the ", 4), ADS::fullWord, true, "teh ", "the ", "", 4},
        {correction("teh ", "the ", 4), ADS::partialDiff, true, "eh ", "he ", "", 3},
        // Less typed than the shared prefix: never a negative count.
        {correction("recieve", "receive", 1), ADS::partialDiff, true, "ieve", "ei", "ve", 0},
        // Characters, not bytes.
        {correction("caf\u00E9s", "cafes", 5), ADS::partialDiff, true, "\u00E9s", "es", "", 2},
    };
    for (const Case& c : cases) {
        const ADI info = makeAutocorrectDisplayInfo(c.acr, c.style, ARM::backdrop, c.tail);
        // The same word occurs in several rows, so a failure message names the style as well.
        const std::string where = c.acr.originalWord + (c.style == ADS::fullWord ? " full" : " partial");
        EXPECT_EQ(info.strikethroughText, c.struck) << where;
        EXPECT_EQ(info.correctionText, c.correction) << where;
        EXPECT_EQ(info.continuationText, c.continuation) << where;
        EXPECT_EQ(info.visibleStrikethroughCount, c.visible) << where;
        EXPECT_EQ(info.renderingMode, ARM::backdrop);
        // One check for three optionals: it fails as soon as one of them holds a value.
        EXPECT_FALSE(info.strikethroughScreenRect || info.headIndent || info.strikethroughWidth);
    }
}

class AutocorrectDisplaySettingsTest : public sim::SimTest {};

// The raw names are what the preferences store, so a failure here means that saved choices may no
// longer be read. "full" is refused because a name must match as a whole. The last three checks
// expect defaults and hold only while nothing is stored under those keys.
TEST_F(AutocorrectDisplaySettingsTest, StyleAndModeRawValues) {
    EXPECT_EQ(rawValue(ADS::partialDiff), "partialDiff");
    EXPECT_EQ(adsFromRawValue("fullWord"), ADS::fullWord);
    EXPECT_FALSE(adsFromRawValue("full"));
    EXPECT_EQ(AutocorrectSettings::autocorrectDisplayStyle().value(), ADS::partialDiff);
    EXPECT_EQ(AutocorrectSettings::autocorrectRenderingMode().value(), ARM::strikethrough);
    EXPECT_TRUE(AutocorrectSettings::autocorrectTailAsContinuation().value());
}

}  // namespace
}  // namespace quillet
