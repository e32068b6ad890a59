/*
 * Checks that straight quotes turn into typographic ones according to their surroundings while
 * token ids, scores and token boundaries hold, and that input which cannot be mapped comes back as
 * it was. Inputs are built from raw byte pieces, one token per piece, so a character can be cut at
 * any byte. The tests of the replacement rules pass their delimiters directly; the last one
 * installs settings and a locale first, because the overload without arguments reads them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "foundation/text/english_spelling_variants.h"
#include "foundation/text/quote_delimiters.h"
#include "foundation/text/text_settings.h"
#include "runtime/tokenized_string.h"

namespace quillet {

namespace {

// Both scores are derived from the id, so a token that ended up with another's scores would show:
// id 100 gives logit 50.0 and logprob -25.0. Halves and quarters are exact in binary, which
// permits comparison with ==.
TWP token(std::string_view bytes, std::int32_t id) {
    return TWP{id, Bytes(bytes.begin(), bytes.end()), id * 0.5, id * -0.25};
}

// Ids count up from 100, so the token at position i must still carry 100 + i afterwards.
TZS tokens(std::initializer_list<std::string_view> pieces) {
    TZS tzs;
    std::int32_t id = 100;
    for (std::string_view piece : pieces) tzs.tokens.push_back(token(piece, id++));
    return tzs;
}

// In order: opening and closing double, then opening and closing single. Each mark takes three
// UTF-8 bytes where the straight one took one, so a styled token grows by two bytes per mark.
const QuoteDelimiters kEnglish{"\u201C", "\u201D", "\u2018", "\u2019"};

// The override setting and the locale, for the life of the object.
class ScopedTextSettings {
public:
    // The lambdas capture by value because they are called after the constructor's parameters are
    // gone.
    ScopedTextSettings(std::optional<std::vector<std::string>> override, std::string locale)
        : settings_(&TextSettings::install, {.spellingVariantMode = {},
                                             .smartQuotesEnabled = {},
                                             .quoteDelimitersOverride = [override] { return override; }}),
          environment_(&TextEnvironment::install, {.preferredLanguages = {},
                                                   .currentLocaleIdentifier = [locale] { return locale; },
                                                   .keyboardLayoutIdentifier = {}}) {}

private:
    ScopedInstall<TextSettings> settings_;
    ScopedInstall<TextEnvironment> environment_;
};

TEST(QuoteStyle, ReplacesStraightQuotesByPosition) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // An apostrophe inside a word takes the closing single mark, and so do both in "rock'n'roll":
    // neither starts a word, so they are not treated as a pair.
    const std::vector<Case> cases = {
        {"say \"hi\" now", "say \u201Chi\u201D now"},
        {"\"hi", "\u201Chi"},
        {"it's", "it\u2019s"},
        {"a \" b", "a \" b"},  // between two spaces: left straight
        {"'quoted' text", "\u2018quoted\u2019 text"},
        {"rock'n'roll", "rock\u2019n\u2019roll"},
        {"\"caf\u00E9\"", "\u201Ccaf\u00E9\u201D"},
        {"no quotes at all", "no quotes at all"},
    };
    // With a single token the whole styled text goes to it; the expected logprob is 100 * -0.25 =
    // -25.0.
    for (const Case& c : cases) {
        const TZS styled = tokens({c.text}).applyingQuoteStyle(kEnglish);
        EXPECT_EQ(styled.text(), c.expected) << c.text;
        ASSERT_EQ(styled.tokens.size(), 1u);
        EXPECT_EQ(styled.tokens[0].token, 100);
        EXPECT_EQ(styled.tokens[0].logprob, -25.0);
    }
}

TEST(QuoteStyle, SkipsPairsThatAreNotSingleCharacters) {
    // The text holds one double pair and one apostrophe, so each call shows which of the two kinds
    // is switched off. One missing or two-character mark disables both double quotes, while the
    // apostrophe is still replaced.
    const TZS input = tokens({"say \"it's\""});
    EXPECT_EQ(input.applyingQuoteStyle({std::nullopt, "\u201D", "\u2018", "\u2019"}).text(), "say \"it\u2019s\"");
    EXPECT_EQ(input.applyingQuoteStyle({"<<", ">>", "\u2018", "\u2019"}).text(), "say \"it\u2019s\"");
    EXPECT_EQ(input.applyingQuoteStyle({"\u201C", "\u201D", std::nullopt, std::nullopt}).text(),
              "say \u201Cit's\u201D");
    // One character of two scalars counts as one character.
    EXPECT_EQ(input.applyingQuoteStyle({"e\u0301", "e\u0301", std::nullopt, std::nullopt}).text(),
              "say e\u0301it'se\u0301");
}

TEST(QuoteStyle, TemplateCharactersInAnOverrideAreInsertedLiterally) {
    const TZS input = tokens({"say \"hi\" and 'yo'"});
    // Dollar and backslash have a meaning in regular expression replacement templates; here they
    // must come out as plain characters. The two kinds use them in opposite order, so a mix-up
    // would show.
    EXPECT_EQ(input.applyingQuoteStyle({"$", "\\", "\\", "$"}).text(), "say $hi\\ and \\yo$");
}

TEST(QuoteStyle, KeepsTokenStructure) {
    // A character split across two tokens: the first keeps its byte count, the second takes the rest.
    const TZS split = tokens({"caf\xC3", "\xA9's"});
    // The tokens had 4 and 3 bytes and the styled text has 9, so they end up with 4 and 5. The cut
    // stays inside the é, exactly where it was.
    const TZS styled = split.applyingQuoteStyle(kEnglish);
    ASSERT_EQ(styled.tokens.size(), 2u);
    EXPECT_EQ(styled.tokens[0].bytes, Bytes({'c', 'a', 'f', 0xC3}));
    EXPECT_EQ(styled.tokens[1].bytes, Bytes({0xA9, 0xE2, 0x80, 0x99, 's'}));
    EXPECT_EQ(styled.tokens[1].token, 101);
    EXPECT_EQ(styled.text(), "caf\u00E9\u2019s");

    // Per-token replacements stay in their tokens, tokens without bytes stay where they were.
    const TZS many = tokens({"He", " said", " \"", "", "yes", "\"."});
    // The side of a quote is decided on the joined text: the third token's quote opens because
    // "yes" follows, even though a token without bytes lies between them.
    const TZS styledMany = many.applyingQuoteStyle(kEnglish);
    ASSERT_EQ(styledMany.tokens.size(), many.tokens.size());
    const std::vector<std::string> pieces = {"He", " said", " \u201C", "", "yes", "\u201D."};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(styledMany.tokens[i].bytes, Bytes(pieces[i].begin(), pieces[i].end())) << i;
        EXPECT_EQ(styledMany.tokens[i].token, many.tokens[i].token);
        EXPECT_EQ(styledMany.tokens[i].logit, many.tokens[i].logit);
    }
}

TEST(QuoteStyle, ReturnsTheInputWhenTheTextCannotBeMapped) {
    // In the split character case the joined bytes are valid, but the token without bytes prevents
    // segments. In the last case the segments count four characters and the joined text only
    // three.
    const std::vector<TZS> unchanged = {
        TZS{},
        tokens({"", ""}),
        tokens({"\"a\xC3", "", "\xA9\""}),  // a token without bytes inside a split character
        tokens({"\"a\xC3"}),                // not valid UTF-8
        tokens({"x\"", "e", "\xCC\x81"}),   // a combining accent in its own token joins the character before
    };
    for (const TZS& input : unchanged) EXPECT_EQ(input.applyingQuoteStyle(kEnglish), input) << input.description();

    // Unchanged text keeps the very same token list.
    TZS plain = tokens({"nothing", " to", " change"});
    // Equal content would not prove a move: a copy has its own storage, so only the same address
    // shows that the token list was handed on.
    const TWP* storage = plain.tokens.data();
    const TZS result = std::move(plain).applyingQuoteStyle(kEnglish);
    EXPECT_EQ(result.tokens.data(), storage);
}

TEST(QuoteStyle, SegmentsAreTheSmallestDecodableRuns) {
    const TZS tzs = tokens({"a", "\xE2", "\x80", "\x9C", "", "b"});
    const auto segments = tzs.tokenSegments();
    ASSERT_TRUE(segments);
    // The three bytes of U+201C decode only together and form the range 1 to 4, upper end
    // excluded.
    EXPECT_EQ(*segments,
              (std::vector<TZS::TokenSegment>{{{0, 1}, "a"}, {{1, 4}, "\u201C"}, {{4, 5}, ""}, {{5, 6}, "b"}}));
    EXPECT_EQ(tokens({"\xE2", ""}).tokenSegments(), std::nullopt);
    EXPECT_EQ(tokens({"\xE2"}).tokenSegments(), std::nullopt);
}

TEST(QuoteDelimiters, CurrentReadsTheSettingsAndTheLocale) {
    const TZS input = tokens({"\"Hallo\", it's"});
    {
        const ScopedTextSettings settings(std::nullopt, "de_DE");
        // German closes single quotes with U+2018, so the apostrophe in "it's" becomes that mark
        // too.
        EXPECT_EQ(QuoteDelimiters::current(), QuoteDelimiters::forLocale("de"));
        EXPECT_EQ(input.applyingQuoteStyle().text(), "\u201EHallo\u201C, it\u2018s");
    }
    {
        // An override of two marks replaces the double pair only; the apostrophe still follows the
        // locale, here U+2019.
        const ScopedTextSettings settings(std::vector<std::string>{"\u201E", "\u201C"}, "en_GB");
        EXPECT_EQ(input.applyingQuoteStyle().text(), "\u201EHallo\u201C, it\u2019s");
    }
    {
        const ScopedTextSettings settings(std::nullopt, "en_GB");
        // With neither callback supplied, smart quotes count as enabled and the spelling mode as
        // automatic.
        EXPECT_TRUE(TextSettings::current()->smartQuotesEnabled());
        EXPECT_EQ(TextSettings::current()->spellingVariantMode(), BESM::auto_);
    }
}

}  // namespace
}  // namespace quillet
