#include <gtest/gtest.h>

#include "storage/user_input_record.h"

namespace quillet {
namespace {

// Letters in alternating runs: `changes` places where upper case follows lower case.
std::string mixedCase(std::size_t length, int changes) {
    std::string word;
    for (int i = 0; i < changes; ++i) word += "aB";
    while (word.size() < length) word += 'c';
    return word;
}

TEST(TokenLikeWordTest, LongLetterOnlyWordsThatReadLikeTokens) {
    struct Case {
        std::string text;
        bool tokenLike;
    };
    for (const auto& c : std::vector<Case>{
             {std::string(30, 'Q'), true},
             {std::string(29, 'Q'), false},
             {std::string(15, 'Q') + "7" + std::string(14, 'Q'), false},  // not all letters
             {mixedCase(44, 6), false},                                   // too short for the mixed rule
             {mixedCase(45, 5), true},
             {mixedCase(45, 4), false},
             {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", false},  // 40 letters, mixed, one change
             {"see " + std::string(30, 'Z') + "\nthen", true},     // any white space splits words
             {"The quick brown fox jumps over the lazy dog, again and again.", false},
             {"", false},
             {std::string(30, 'Q') + "\u00e9", false},  // one lower-case letter among upper case
             {std::string(29, 'Q') + "\u00c9", true},   // non-ASCII upper case counts
         }) {
        EXPECT_EQ(UserInputRecord::containsTokenLikeWord(c.text), c.tokenLike) << c.text;
    }
}

TEST(FieldContextTest, LabelsThatRepeatTheApplicationOrWindow) {
    using Text = std::optional<std::string>;
    struct Case {
        Text description, name, title, windowTitle;
        bool matches;
    };
    const std::string title16 = "Sixteen chars ok";  // 16 characters
    const std::string title15 = "Fifteen chars k";   // 15 characters
    for (const auto& c : std::vector<Case>{
             {"Slack", "Slack", "Message", "#general", true},  // description equals the name
             {"", "", "Same", "Same", true},                   // empty descriptions do not match, titles do
             {"x", "y", "A", "A", true},                       // equal titles of any length
             {std::nullopt, std::nullopt, title16, "Re: " + title16 + " - Mail", true},
             {std::nullopt, std::nullopt, title15, "Re: " + title15 + " - Mail", false},
             {std::nullopt, std::nullopt, "", "", false},  // an empty title never matches
             {std::nullopt, std::nullopt, std::nullopt, "Window", false},
             {std::nullopt, std::nullopt, "Title", std::nullopt, false},
             {std::nullopt, std::nullopt, "caf\u00e9", "cafe\u0301", true},  // canonically equal
             {std::nullopt, std::nullopt, "Compose message ABC", "compose message abc - Mail", false},
         }) {
        UserInputRecord record;
        record.textFieldProperties.description = c.description;
        record.textFieldProperties.title = c.title;
        record.appProperties.name = c.name;
        record.appProperties.windowTitle = c.windowTitle;
        EXPECT_EQ(record.matchesFieldContext(), c.matches)
            << c.title.value_or("<none>") << " / " << c.windowTitle.value_or("<none>");
    }
}

}  // namespace
}  // namespace quillet
