/*
 * Checks both ways of shortening against fixed results, including budgets so small that only the
 * ellipsis, or nothing, remains. Lengths are measured in grapheme clusters, so several inputs use
 * characters of more than one byte or scalar.
 */
#include "foundation/text/truncation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {
namespace {

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

TEST(Truncation, ShortensAtEachPosition) {
    struct Case {
        std::string text;
        int maxLength;
        TruncatePosition position;
        std::string expected;
    };
    // With a budget of 2 in the middle, one character is kept besides the ellipsis; half of one
    // rounds down to an empty head, so the tail gets "z".
    const std::vector<Case> cases = {
        {kAlphabet, 10, TruncatePosition::middle, "abcd\u2026vwxyz"},
        {kAlphabet, 10, TruncatePosition::tail, "abcdefghi\u2026"},
        {kAlphabet, 10, TruncatePosition::front, "\u2026rstuvwxyz"},
        {"abcdefghij", 10, TruncatePosition::middle, "abcdefghij"},
        {kAlphabet, 1, TruncatePosition::tail, "\u2026"},
        {kAlphabet, 2, TruncatePosition::middle, "\u2026z"},
        {kAlphabet, 0, TruncatePosition::tail, ""},
        {"", 0, TruncatePosition::tail, ""},
        // Characters, not bytes: clusters are never split.
        {"e\u0301e\u0301e\u0301e\u0301", 3, TruncatePosition::tail, "e\u0301e\u0301\u2026"},
        {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", 2, TruncatePosition::front,
         "\u2026\U0001F44D\U0001F3FD"},
    };
    for (const Case& c : cases) {
        const std::string result = truncated(c.text, c.maxLength, c.position);
        EXPECT_EQ(result, c.expected) << c.text << " to " << c.maxLength;
        if (c.maxLength >= 0) {
            EXPECT_LE(unicode::graphemeCount(result), static_cast<std::size_t>(c.maxLength));
        }
    }
}

TEST(Truncation, AnalyticsKeepsBothEnds) {
    const std::string ninetyNine(99, 'x');
    EXPECT_EQ(truncatedForAnalytics(ninetyNine, 100), ninetyNine);

    // Exactly at the limit the text is still cut: 100 / 2 - 1 keeps 49 characters at each end, and
    // the ellipsis replaces the two X, leaving 99.
    const std::string hundred = std::string(49, 'a') + "XX" + std::string(49, 'b');
    const std::string result = truncatedForAnalytics(hundred, 100);
    EXPECT_EQ(result, std::string(49, 'a') + "\u2026" + std::string(49, 'b'));
    EXPECT_EQ(unicode::graphemeCount(result), 99u);

    EXPECT_EQ(truncatedForAnalytics("abc", 2), "\u2026");
    EXPECT_EQ(truncatedForAnalytics("", 2), "");
    // Six characters but twelve bytes: 6 / 2 - 1 keeps two characters, not two bytes, at each end.
    EXPECT_EQ(truncatedForAnalytics("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 6), "\u00E9\u00E9\u2026\u00E9\u00E9");
}

}  // namespace
}  // namespace quillet
