/*
 * Tables of texts and expected results check the index functions and the splitters. Expected
 * positions count bytes, so they hold only where narrow string literals are encoded as UTF-8. The
 * splitters' slices are turned into owned strings before they are compared.
 */
#include "foundation/text/line_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

using Split = std::pair<std::string, std::string>;

// Copies both slices while the text they point into is still alive, giving the same pair type as
// the expected values.
Split strings(std::pair<std::string_view, std::string_view> split) {
    return {std::string(split.first), std::string(split.second)};
}

TEST(LineBreaks, FirstAndLastIndexCoverEveryBreak) {
    struct Case {
        std::string text;
        std::optional<std::size_t> first;
        std::optional<std::size_t> last;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, std::nullopt},
        {"no breaks", std::nullopt, std::nullopt},
        {"a\r\nb", 1, 1},  // the CR of a CR LF pair
        {"a\nb\nc", 1, 3},
        {"a\vb", 1, 1},
        {"a\fb", 1, 1},
        {"x\u0085y", 1, 1},
        {"x\u2028y\u2029z", 1, 5},
        {"\u00E9\n", 2, 2},
        {"a\n\r\n", 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstLineBreakIndex(c.text), c.first) << c.text;
        EXPECT_EQ(lastLineBreakIndex(c.text), c.last) << c.text;
    }
}

TEST(LineBreaks, FirstLine) {
    EXPECT_EQ(firstLine("one\ntwo"), "one");
    EXPECT_EQ(firstLine("one"), "one");
    EXPECT_EQ(firstLine("\ntwo"), "");
    EXPECT_EQ(firstLine("one\u2028two"), "one");
}

TEST(LineBreaks, SplitAfterFirstLine) {
    struct Case {
        std::string text;
        Split split;
    };
    // A run may mix kinds of break, and it belongs to the first part; a text that ends in its
    // breaks stays undivided in the second part.
    const std::vector<Case> cases = {
        {"a\n\nb", {"a\n\n", "b"}},
        {"a\n", {"", "a\n"}},
        {"a", {"", "a"}},
        {"a\r\nb", {"a\r\n", "b"}},
        {"a\r\n\r\n\u2029b c", {"a\r\n\r\n\u2029", "b c"}},
        {"\nb", {"\n", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(strings(splitAfterFirstLine(c.text)), c.split) << c.text;
}

TEST(LineBreaks, SplitAtLastLine) {
    struct Case {
        std::string text;
        Split split;
    };
    // Breaks with nothing before them do not split, as in "\nb" and "\n\nb". The accented cases
    // check that stepping back over multi-byte or combining scalars leaves them whole in the first
    // part.
    const std::vector<Case> cases = {
        {"a\n\nb", {"a", "\n\nb"}},
        {"\nb", {"\nb", ""}},
        {"a", {"a", ""}},
        {"\n\nb", {"\n\nb", ""}},
        {"one\ntwo\r\nthree", {"one\ntwo", "\r\nthree"}},
        {"caf\u00E9\n", {"caf\u00E9", "\n"}},
        {"e\u0301\nx", {"e\u0301", "\nx"}},
    };
    for (const Case& c : cases) EXPECT_EQ(strings(splitAtLastLine(c.text)), c.split) << c.text;
}

}  // namespace
}  // namespace quillet
