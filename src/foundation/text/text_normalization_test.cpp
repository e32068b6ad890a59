/*
 * Checks the text clean-up and its string and byte helpers, then marker validation, the
 * white-space sets and text direction. Most tests walk a table of inputs and expected results and
 * print the failing input. The tables pair inputs that differ in one detail, so that a rule and
 * its exception stand side by side.
 */
#include "foundation/text/text_normalization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/text/marker_validation_scalars.h"
#include "foundation/text/scalar_set.h"
#include "foundation/text/text_direction.h"

namespace quillet {
namespace {

TEST(TextNormalization, NormalizedForPrompt) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\u00A0b", "a b"},
        {"a\u2022\nb", "a\u2022 b"},
        {"a-\vb", "a- b"},
        {"\uE507item", "\t- item"},
        {"\uE506first\n\uE508third", "- first\n\t\t- third"},
        {"\uE509\nnext", "\t\t\t- next"},
        {"x\n\n\ny", "x\n\n\ny"},
        {"x\n\n- y", "x\n- y"},
        {"x\n\v\uE506y", "x\n- y"},
        {"x\n\n", "x\n\n"},
        {"a\uFEFFb\u2060c\uFFFCd", "abcd"},
        {std::string("a\0b", 3), "ab"},
        {"a\vb", "a\nb"},
        {"list:\u200B-\u200B item", "list:\n- item"},
        {"zero\u200Bwidth", "zerowidth"},
        {"\u200B-\u200B", "-"},
        {"a\r\nb", "a\r\nb"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizedForPrompt(c.text), c.expected) << c.text;
}

TEST(TextNormalization, NonEmptyTrimmed) {
    EXPECT_EQ(nonEmptyTrimmed("  hello \n"), "hello");
    // The no-break and ideographic spaces and the paragraph separator are trimmed at the ends,
    // while the inner space stays.
    EXPECT_EQ(nonEmptyTrimmed("\u00A0\u3000x y\u2029"), "x y");
    EXPECT_EQ(nonEmptyTrimmed(" \t\r\n"), std::nullopt);
    EXPECT_EQ(nonEmptyTrimmed(""), std::nullopt);
    EXPECT_EQ(nonEmptyTrimmed("\u200Bx"), "\u200Bx");  // zero-width space is not white space
}

TEST(TextNormalization, HasBytePrefix) {
    const Bytes bytes = {1, 2, 3};
    EXPECT_TRUE(hasBytePrefix(bytes, Bytes{}));
    EXPECT_FALSE(hasBytePrefix(bytes, Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(hasBytePrefix(bytes, Bytes{1, 2}));
    EXPECT_FALSE(hasBytePrefix(bytes, Bytes{1, 3}));
    // Passing the same object twice takes the shortcut for equal start addresses.
    EXPECT_TRUE(hasBytePrefix(bytes, bytes));
    EXPECT_TRUE(hasBytePrefix(Bytes{}, Bytes{}));
}

TEST(TextNormalization, PrefixSuccessor) {
    struct Case {
        std::string text;
        std::optional<std::string> successor;
    };
    // The cases sit where adding one is not enough or changes the encoding: empty text, the
    // surrogate gap, the highest scalar, and U+FFFF, whose successor needs a fourth byte.
    const std::vector<Case> cases = {
        {"abc", "abd"},
        {"", std::nullopt},
        {"a\u00FF", "a\u0100"},
        {"x\uD7FF", "x\uE000"},  // the next scalar after the surrogate gap
        {"\U0010FFFF", std::nullopt},
        {"a\uFFFF", "a\U00010000"},
    };
    for (const Case& c : cases) EXPECT_EQ(prefixSuccessor(c.text), c.successor) << c.text;

    // Every text beginning with the prefix sorts between it and its successor.
    const std::string prefix = "x\uD7FF";
    const std::string successor = *prefixSuccessor(prefix);
    // std::string compares bytes as unsigned values, which for UTF-8 is scalar order. U+10FFFF is
    // the largest scalar that can follow the prefix, so it is the hardest case for the upper
    // bound.
    for (const std::string& text : {prefix, prefix + "a", prefix + "\U0010FFFF"}) {
        EXPECT_LE(prefix, text);
        EXPECT_LT(text, successor);
    }
}

TEST(TextNormalization, LastPathComponentOfPath) {
    EXPECT_EQ(lastPathComponentOfPath("/Users/me/file.txt"), "file.txt");
    // A path ending in a slash comes back whole and not as an empty name; the same rule gives "/"
    // for the root below.
    EXPECT_EQ(lastPathComponentOfPath("/Users/me/"), "/Users/me/");
    EXPECT_EQ(lastPathComponentOfPath("notes.txt"), std::nullopt);
    EXPECT_EQ(lastPathComponentOfPath("file:///tmp/a.md"), "a.md");
    EXPECT_EQ(lastPathComponentOfPath("/"), "/");
}

TEST(TextNormalization, DirectoryPrefixOfPath) {
    struct Case {
        std::string text;
        std::optional<std::string> prefix;
    };
    // The last three have neither accepted beginning, so a slash further in, as in
    // "example.com/a/b", does not make them paths.
    const std::vector<Case> cases = {
        {"/Users/a/notes/plan.md", "/Users/a/notes/"},
        {"/Users/a/notes/", "/Users/a/notes/"},
        {"/", "/"},
        {"/plan.md", "/"},
        {"file:///Users/a/", "file:///Users/a/"},
        {"file:///Users/a/b.txt", "file:///Users/a/"},
        {"file://", "file://"},
        {"com.example.app.document-42", std::nullopt},
        {"example.com/a/b", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(directoryPrefixOfPath(c.text), c.prefix) << c.text;
}

TEST(MarkerValidation, EquivalentIgnoresSpacing) {
    struct Case {
        std::string a;
        std::string b;
        bool equivalent;
    };
    // Spaces and line feeds are ignored wherever they stand. A tab counts between two letters but
    // not at either end, so "a\tb" differs from "ab" while "ab\t" and "\tab" match it. A no-break
    // space counts as text, and U+FFFC is ignored.
    const std::vector<Case> cases = {
        {"a b", "ab", true},      {"a\nb", "ab", true},           {"a\tb", "ab", false},     {"ab\t", "ab", true},
        {"\tab", "ab", true},     {"a\u00A0b", "a\u00A0b", true}, {"a\u00A0b", "ab", false}, {"a\uFFFCb", "ab", true},
        {"a \t b", "a\tb", true}, {"ab", "abc", false},           {"abc", "ab", false},      {"", "  \n", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkerValidationScalars::equivalent(c.a, c.b), c.equivalent) << c.a << " / " << c.b;
    }
}

TEST(MarkerValidation, HeldBackWhiteSpaceComesBeforeTheNextScalar) {
    // The tab and carriage return after "a" appear only because "b" follows them; the tab at the
    // end has nothing after it and is not produced.
    MarkerValidationScalars scalars("a\t\rb\t");
    std::u32string produced;
    while (const auto c = scalars.next()) produced.push_back(*c);
    EXPECT_EQ(produced, U"a\t\rb");
}

TEST(ScalarSets, WhiteSpaceSetsAreBuiltFromTheirProperties) {
    EXPECT_EQ(ScalarSet::whitespaceAndNewlines().largestMember(), U'\u3000');
    EXPECT_TRUE(ScalarSet::whitespaceAndNewlines().contains(U'\u0085'));
    EXPECT_FALSE(ScalarSet::whitespaceAndNewlines().contains(U'\U0001F600'));
    EXPECT_TRUE(ScalarSet::unicodeWhiteSpace().contains(U'\u2028'));
    // The exact count catches a scalar too many or too few, which the single membership checks
    // would miss.
    EXPECT_EQ(ScalarSet::unicodeWhiteSpace().count(), 25u);
}

TEST(TextDirection, RightToLeftScalars) {
    // These include both ends of the main Arabic range, U+0606 and U+08FF, and the first or last
    // scalars of other ranges.
    for (unicode::Scalar c :
         {U'\u05D0', U'\u0627', U'\u200F', U'\uFB1D', U'\uFEFC', U'\U00010800', U'\U0001E900', U'\u0606', U'\u08FF'}) {
        EXPECT_TRUE(isRightToLeft(c)) << std::hex << static_cast<int>(c);
    }
    // Neutral digits and signs inside the Arabic block, together with neighbours just outside the
    // ranges, such as U+0605, U+0900, U+FEFF and U+1EF00.
    for (unicode::Scalar c : {U'a', U'\u0600', U'\u0605', U'\u0609', U'\u060C', U'\u0660', U'\u066C', U'\u06DD',
                              U'\u06F5', U'\u0890', U'\u08E2', U'\u0900', U'\uFEFF', U'\U0001EF00'}) {
        EXPECT_FALSE(isRightToLeft(c)) << std::hex << static_cast<int>(c);
    }
}

TEST(TextDirection, TrailingAndLeadingDirection) {
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    struct Case {
        std::string text;
        TrailingDirection trailing;
        bool begins;
    };
    // In the fourth case the digits and the full stop are neutral, so the Hebrew word decides the
    // end and "abc" makes it mixed. In the last one, 64 digits use up the forward window before
    // the Hebrew is reached, while the backward scan meets it at once.
    const std::vector<Case> cases = {
        {"abc", {false, false}, false},
        {hebrew, {true, false}, true},
        {hebrew + " abc", {false, true}, true},
        {"abc " + hebrew + " 123.", {true, true}, false},
        {"123", {false, false}, false},
        {"", {false, false}, false},
        {"\u0645\u0631\u062D\u0628\u0627", {true, false}, true},
        {"\u00E9t\u00E9", {false, false}, false},
        // Only the last 64 scalars count: a Hebrew word further back is out of the window.
        {hebrew + std::string(64, 'x'), {false, false}, true},
        {std::string(64, '1') + hebrew, {true, false}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trailingDirection(c.text), c.trailing) << c.text;
        EXPECT_EQ(beginsRightToLeft(c.text), c.begins) << c.text;
    }
}

}  // namespace
}  // namespace quillet
