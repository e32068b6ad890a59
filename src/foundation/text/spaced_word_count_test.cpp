#include "foundation/text/spaced_word_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace quillet {
namespace {

TEST(SpacedWordCountTest, CountsThePiecesBetweenWhitespaceAndLineBreaks) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"", 0},
        {" \t\n", 0},
        {"hello", 1},
        {" world", 1},
        {"ing the", 2},
        {"  a  b\n", 2},
        {"one\r\ntwo", 2},
        {"\u00A0no\u2003break\u2028here\u0085end", 4},  // no-break, em space, line separator, NEL
        {"\u4F60\u597D\u4E16\u754C", 1},                // no spaces between Han characters
        {"\U0001F44D\U0001F3FD ok", 2},                 // an emoji with a skin-tone modifier
        {"zero\u200Bwidth", 1},                         // U+200B is no separator of the set
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(spacedWordCount(text), words) << text;
}

}  // namespace
}  // namespace quillet
