#include "foundation/text/english_spelling_variants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tokenized_string.h"

namespace quillet {
namespace {

TWP token(std::string_view text, std::int32_t id) { return TWP{id, Bytes(text.begin(), text.end()), -0.5, -0.1}; }

TEST(SpellingVariants, RawValuesRoundTrip) {
    for (BESM mode : {BESM::auto_, BESM::british, BESM::canadian, BESM::disabled}) {
        EXPECT_EQ(BESM::fromRawValue(mode.rawValue()), mode);
    }
    EXPECT_EQ(BESM(BESM::auto_).rawValue(), "auto");
    EXPECT_EQ(BESM::fromRawValue("American"), std::nullopt);
    EXPECT_EQ(BESM::fromRawValue(""), std::nullopt);
    EXPECT_NE(std::hash<BESM>{}(BESM::british), std::hash<BESM>{}(BESM::canadian));
}

TEST(SpellingVariants, TablesHaveTheirStatedSizes) {
    EXPECT_EQ(BESM::wordTable().size(), 1059u);
    EXPECT_EQ(BESM::canadianTable().size(), 309u);
    EXPECT_EQ(BESM::britishEnglishRegions().size(), 29u);
    EXPECT_EQ(BESM::internationalEnglishRegions().size(), 2u);
}

TEST(SpellingVariants, WordTableHoldsDerivedForms) {
    struct Case {
        std::string american;
        std::optional<std::string> british;
    };
    const std::vector<Case> cases = {
        {"colors", "colours"},
        {"colored", "coloured"},
        {"coloring", "colouring"},
        {"favorites", "favourites"},
        {"neighborhood", "neighbourhood"},
        {"favorited", std::nullopt},
        {"centered", "centred"},
        {"centering", "centring"},
        {"maneuvered", "manoeuvred"},
        {"organizers", "organisers"},
        {"vaporizing", "vapourising"},
        {"analyzes", "analyses"},
        {"analyzed", std::nullopt},
        {"appetizers", "appetisers"},
        {"appetizered", std::nullopt},
        {"catalogs", "catalogues"},
        {"defenses", "defences"},
        {"travelers", "travellers"},
        {"counselor", "counsellor"},
        {"gray", "grey"},
        {"aluminum", "aluminium"},
    };
    for (const Case& c : cases) {
        const auto found = BESM::wordTable().find(c.american);
        if (c.british) {
            ASSERT_NE(found, BESM::wordTable().end()) << c.american;
            EXPECT_EQ(found->second, *c.british);
        } else {
            EXPECT_EQ(found, BESM::wordTable().end()) << c.american;
        }
    }
    EXPECT_FALSE(BESM::canadianTable().contains("organize"));
    EXPECT_TRUE(BESM::canadianTable().contains("analyze"));
    EXPECT_TRUE(BESM::canadianTable().contains("color"));
}

TEST(SpellingVariants, DetectsTheTarget) {
    using Target = EnglishSpellingTarget;
    struct Case {
        BESM mode;
        BESM::LocaleFacts facts;
        Target target;
    };
    const std::vector<Case> cases = {
        {BESM::british, {{"en-US"}, "US", ""}, Target::british},
        {BESM::canadian, {{"en-GB"}, "GB", ""}, Target::canadian},
        {BESM::disabled, {{"en-GB"}, "GB", "british"}, Target::none},
        {BESM::auto_, {{"en-US"}, "GB", "com.apple.keylayout.British"}, Target::none},
        {BESM::auto_, {{"fr-FR", "en-GB"}, "FR", ""}, Target::british},
        {BESM::auto_, {{"en-CA"}, std::nullopt, ""}, Target::canadian},
        {BESM::auto_, {{"en-001"}, std::nullopt, ""}, Target::british},
        {BESM::auto_, {{"en-150"}, std::nullopt, ""}, Target::british},
        {BESM::auto_, {{"en_AU"}, std::nullopt, ""}, Target::british},
        {BESM::auto_, {{"en-Latn-NZ"}, std::nullopt, ""}, Target::british},
        {BESM::auto_, {{"en-DE"}, "DE", "com.apple.keylayout.British"}, Target::british},
        {BESM::auto_, {{"en"}, "IE", ""}, Target::british},
        {BESM::auto_, {{"en-FR"}, "CA", ""}, Target::canadian},
        // Only the first English language counts.
        {BESM::auto_, {{"en-DE", "en-GB"}, std::nullopt, ""}, Target::none},
        {BESM::auto_, {{"de-DE"}, "US", ""}, Target::none},
        {BESM::auto_, {{}, std::nullopt, "com.apple.keylayout.Canadian-CSA"}, Target::canadian},
        {BESM::auto_, {{}, std::nullopt, "com.apple.keylayout.Australian"}, Target::british},
        {BESM::auto_, {{}, std::nullopt, "com.apple.keylayout.NewZealand"}, Target::british},
        {BESM::auto_, {{}, std::nullopt, "com.apple.keylayout.US"}, Target::none},
        {BESM::auto_, {{}, std::nullopt, ""}, Target::none},
    };
    for (const Case& c : cases) {
        const std::string languages = c.facts.preferredLanguages.empty() ? "" : c.facts.preferredLanguages.front();
        EXPECT_EQ(BESM::detectTarget(c.mode, c.facts), c.target)
            << c.mode.rawValue() << " " << languages << " " << c.facts.keyboardLayoutIdentifier;
    }
}

TEST(SpellingVariants, ConvertsText) {
    struct Case {
        std::string text;
        std::string british;
        std::string canadian;
    };
    const std::vector<Case> cases = {
        {"The color of the organized center", "The colour of the organised centre",
         "The colour of the organized centre"},
        {"COLOR", "COLOUR", "COLOUR"},
        {"Color", "Colour", "Colour"},
        {"CoLoR", "CoLoUR", "CoLoUR"},
        {"analyze", "analyse", "analyse"},
        {"analyzed", "analyzed", "analyzed"},
        {"Gray-colored, traveled.", "Grey-coloured, travelled.", "Grey-coloured, travelled."},
        {"no table words here", "no table words here", "no table words here"},
        {"colorful\ncolor", "colourful\ncolour", "colourful\ncolour"},
        {"discolor", "discolor", "discolor"},  // only whole words
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BESM::convertText(c.text, std::nullopt, BESM::wordTable()), c.british) << c.text;
        EXPECT_EQ(BESM::convertText(c.text, std::nullopt, BESM::canadianTable()), c.canadian) << c.text;
        EXPECT_EQ(BESM::convertText(c.text, std::nullopt, {}), c.text);
    }
}

TEST(SpellingVariants, FirstWordContinuesTheTypedPrefix) {
    struct Case {
        std::string prefix;
        std::string completion;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"colo", "r is", "ur is"},
        {"colo", " blue", " blue"},    // the continuation of "colo" + "blue" is not a table word
        {"colo", " color", " color"},  // neither is "colo" + "color"
        {"Colo", "r", "ur"},
        {"", "color it", "colour it"},
        {"cen", "tered on", "tred on"},
        {"organiz", "ed it", "ed it"},  // the change would fall inside what was typed
        {"(colo", "r)", "ur)"},         // the prefix's leading punctuation stays in front
        {"colo", "r of the center", "ur of the centre"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BESM::convertText(c.completion, std::string_view(c.prefix), BESM::wordTable()), c.expected)
            << c.prefix << "|" << c.completion;
    }
}

TEST(SpellingVariants, MatchCase) {
    EXPECT_EQ(BESM::matchCase("color", "colour"), "colour");
    EXPECT_EQ(BESM::matchCase("COLOR", "colour"), "COLOUR");
    EXPECT_EQ(BESM::matchCase("Color", "colour"), "Colour");
    EXPECT_EQ(BESM::matchCase("CoLoR", "colour"), "CoLoUR");
    EXPECT_EQ(BESM::matchCase("cOLOr", "colour"), "cOLOur");
    EXPECT_EQ(BESM::matchCase("", "colour"), "colour");
}

TEST(SpellingVariants, ConvertedCompletionBecomesOneProgramToken) {
    const TZS completion{{token(" the co", 10), token("lor", 11), token(" red", 12)}};
    const TZS converted = BESM::applyToCompletion(std::nullopt, completion, BESM::wordTable());
    ASSERT_EQ(converted.tokens.size(), 1u);
    EXPECT_EQ(converted.tokens[0].token, -1);
    EXPECT_EQ(converted.text(), " the colour red");
    EXPECT_EQ(converted.tokens[0].logit, std::nullopt);
    EXPECT_EQ(converted.tokens[0].logprob, std::nullopt);
}

TEST(SpellingVariants, UnchangedCompletionKeepsItsTokens) {
    const TZS completion{{token(" plain", 1), token(" words", 2)}};
    TZS moved = completion;
    const TWP* storage = moved.tokens.data();
    const TZS result = BESM::applyToCompletion(std::nullopt, std::move(moved), BESM::wordTable());
    EXPECT_EQ(result, completion);
    EXPECT_EQ(result.tokens.data(), storage);

    // No target, no text, no tokens: returned as they are.
    const TZS colour{{token("color", 3)}};
    EXPECT_EQ(BESM::applyToCompletion(std::nullopt, colour, {}), colour);
    const TZS halfCharacter{{TWP{4, {0xE2, 0x80}, {}, {}}}};
    EXPECT_EQ(BESM::applyToCompletion(std::nullopt, halfCharacter, BESM::wordTable()), halfCharacter);
    EXPECT_EQ(BESM::applyToCompletion(std::nullopt, TZS{}, BESM::wordTable()), TZS{});
}

}  // namespace
}  // namespace quillet
