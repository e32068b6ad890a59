/*
 * Locale lookup, the merging of overrides and the styling of a text are checked in turn, with the
 * English marks as the common base. The expected locale marks come from the ICU data in use.
 */
#include "foundation/text/quote_delimiters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {

namespace {

const QuoteDelimiters kEnglish{"\u201C", "\u201D", "\u2018", "\u2019"};

TEST(QuoteDelimiters, LocaleDataAndOverride) {
    EXPECT_EQ(QuoteDelimiters::forLocale("en_US"), kEnglish);
    EXPECT_EQ(QuoteDelimiters::forLocale("de"), (QuoteDelimiters{"\u201E", "\u201C", "\u201A", "\u2018"}));
    EXPECT_EQ(QuoteDelimiters::forLocale("ja"), (QuoteDelimiters{"\u300C", "\u300D", "\u300E", "\u300F"}));

    EXPECT_EQ(QuoteDelimiters::resolved(std::nullopt, kEnglish), kEnglish);
    EXPECT_EQ(QuoteDelimiters::resolved(std::vector<std::string>{}, kEnglish), kEnglish);
    EXPECT_EQ(QuoteDelimiters::resolved(std::vector<std::string>{"\u201E", "\u201C"}, kEnglish),
              (QuoteDelimiters{"\u201E", "\u201C", "\u2018", "\u2019"}));
    // An override of four or more elements hides the locale completely, and the fifth element has
    // no field to go to.
    EXPECT_EQ(QuoteDelimiters::resolved(std::vector<std::string>{"a", "b", "c", "d", "e"}, kEnglish),
              (QuoteDelimiters{"a", "b", "c", "d"}));
}

// Completions are styled by TZS::applyingQuoteStyle, over this (tested with the runtime).
TEST(QuoteDelimiters, AppliedStylesAPlainText) {
    // The apostrophe in "it's" follows a word character, so it takes the closing single mark.
    EXPECT_EQ(kEnglish.applied("say \"it's\" 'twice'"), "say \u201Cit\u2019s\u201D \u2018twice\u2019");
    // "<<" is two characters and the single marks are absent, so neither pass runs.
    EXPECT_EQ((QuoteDelimiters{"<<", ">>", std::nullopt, std::nullopt}.applied("\"a\" b's")), "\"a\" b's");
}

}  // namespace
}  // namespace quillet
