/*
 * Checks word extraction and the helpers built on it, mostly through tables of input and expected
 * output. The parameterized suite runs extractFirstWord under named option sets, one group of
 * cases for each behaviour. A separate test compares the hand-written scan with the regular
 * expression it stands for, run by ICU over a wide range of scalars. The remaining tests cover the
 * separator set, unit counting, trimming, trailing punctuation and completion overlap, where
 * lengths are in characters rather than bytes.
 */
#include "foundation/text/extract_first_word.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text/scalar_set.h"
#include "foundation/text/unicode.h"

namespace quillet {
namespace {

// The segmenters inside the options are a span, so copying a case copies the reference and not the
// segmenters themselves.
struct FirstWordCase {
    std::string text;
    FirstWordOptions options;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FirstWordCase. Without it a failing parameter would be printed as raw bytes. The options are not
// shown, so the same text can appear for several cases.
void PrintTo(const FirstWordCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class FirstWord : public ::testing::TestWithParam<FirstWordCase> {};

TEST_P(FirstWord, Extracts) {
    const FirstWordCase& c = GetParam();
    EXPECT_EQ(extractFirstWord(c.text, c.options), c.expected);
}

FirstWordOptions options(bool splitCamelCase, bool includeTrailingSpace, bool includeTrailingPunctuation,
                         std::span<const WSS> segmenters = {}) {
    // Assigning by name keeps the tables correct if the fields of FirstWordOptions are reordered.
    FirstWordOptions result;
    result.splitCamelCase = splitCamelCase;
    result.includeTrailingSpace = includeTrailingSpace;
    result.includeTrailingPunctuation = includeTrailingPunctuation;
    result.segmenters = segmenters;
    return result;
}

const FirstWordOptions kPlain = options(false, false, false);
const FirstWordOptions kCamel = options(true, false, false);
const FirstWordOptions kSpace = options(false, true, false);
const FirstWordOptions kPunctuation = options(false, false, true);
const FirstWordOptions kBoth = options(false, true, true);
const FirstWordOptions kAll = options(true, true, true);
// The two segmenter sets differ in how far a cut reaches: this one ends a word after a single
// character, the next after a run of the same script. Both spans must refer to storage that lives
// until the tests have run.
const FirstWordOptions kHanAndKana = options(false, false, false, WSS::characterSegmenters());
const FirstWordOptions kRuns = options(false, false, false, WSS::runSegmenters());

// With no options set, the result is one optional separator plus the run behind it. That is why
// "...x" gives one dot and two leading spaces give one space, while a single leading space stays
// with its word. Combining marks and emoji modifiers are not separators and remain in the run.
INSTANTIATE_TEST_SUITE_P(Plain, FirstWord,
                         ::testing::Values(FirstWordCase{"", kPlain, ""}, FirstWordCase{"hello", kPlain, "hello"},
                                           FirstWordCase{"hello world", kPlain, "hello"},
                                           FirstWordCase{", hello", kPlain, ","}, FirstWordCase{"...x", kPlain, "."},
                                           FirstWordCase{" hello world", kPlain, " hello"},
                                           FirstWordCase{"  hello", kPlain, " "},
                                           FirstWordCase{"\nnext line", kPlain, "\nnext"},
                                           FirstWordCase{"caf\u00E9 au lait", kPlain, "caf\u00E9"},
                                           FirstWordCase{"e\u0301t\u00E9 x", kPlain, "e\u0301t\u00E9"},
                                           FirstWordCase{"\U0001F44D\U0001F3FD ok", kPlain, "\U0001F44D\U0001F3FD"},
                                           FirstWordCase{"\u201Cquoted\u201D", kPlain, "\u201Cquoted"},
                                           FirstWordCase{"a\\b", kPlain, "a"}, FirstWordCase{"x\u00A0y", kPlain, "x"},
                                           FirstWordCase{"\u3000\u6F22\u5B57", kPlain, "\u3000\u6F22\u5B57"}));

// A CR LF pair is one character: a word opened by it holds all of it.
INSTANTIATE_TEST_SUITE_P(LineBreaks, FirstWord,
                         ::testing::Values(FirstWordCase{"\r\nBest wishes", kPlain, "\r\nBest"},
                                           FirstWordCase{"\r\n\r\nBest", kPlain, "\r\n"},
                                           FirstWordCase{"\r\nBest", kSpace, "\r\nBest"},
                                           FirstWordCase{"so\r\nBest", kPunctuation, "so"},
                                           FirstWordCase{"\rBest", kPlain, "\rBest"}));

// An apostrophe joins just when a letter follows, so a digit, a space or the end of the text
// leaves it out. The last case shows the joined word still receiving its full stop and space.
INSTANTIATE_TEST_SUITE_P(
    Apostrophes, FirstWord,
    ::testing::Values(FirstWordCase{"don't stop", kPlain, "don't"}, FirstWordCase{"rock'n'roll", kPlain, "rock'n'roll"},
                      FirstWordCase{"cats' toys", kPlain, "cats"}, FirstWordCase{"it\u2019s here", kPlain, "it\u2019s"},
                      FirstWordCase{"l\u2018homme", kPlain, "l\u2018homme"}, FirstWordCase{"x'7", kPlain, "x"},
                      FirstWordCase{"end'", kPlain, "end"}, FirstWordCase{"don't. Next", kBoth, "don't. "}));

// The pair "Hello, world" under kBoth and kSpace pins the order of the steps: the space is reached
// when the comma has been taken first, and otherwise the comma blocks it.
INSTANTIATE_TEST_SUITE_P(
    TrailingOptions, FirstWord,
    ::testing::Values(FirstWordCase{"Hello, world", kBoth, "Hello, "}, FirstWordCase{"Hello, world", kSpace, "Hello"},
                      FirstWordCase{"Hello world", kSpace, "Hello "},
                      FirstWordCase{"Hello, world", kPunctuation, "Hello,"}, FirstWordCase{"-, x", kPunctuation, "-"},
                      FirstWordCase{"done?!) more", kPunctuation, "done?!)"},
                      FirstWordCase{"end\u3002\u3001x", kPunctuation, "end\u3002\u3001"},
                      FirstWordCase{"word  two", kSpace, "word "}, FirstWordCase{"word", kBoth, "word"}));

// Capitals that open the word are passed over before a cut is looked for, so "USA" and "XMLParser"
// stay whole. A leading space or a digit inside the word does not disturb the search: "abc1Def" is
// cut at byte 4, before the D.
INSTANTIATE_TEST_SUITE_P(
    CamelCase, FirstWord,
    ::testing::Values(FirstWordCase{"getUserName(x)", kCamel, "get"}, FirstWordCase{"JavaScript", kCamel, "Java"},
                      FirstWordCase{"iPhone", kCamel, "i"}, FirstWordCase{"XMLParser", kCamel, "XMLParser"},
                      FirstWordCase{"USA", kCamel, "USA"}, FirstWordCase{" fooBar", kCamel, " foo"},
                      FirstWordCase{"\u00E9t\u00C9", kCamel, "\u00E9t"}, FirstWordCase{"abc1Def", kCamel, "abc1"},
                      // A word cut at a capital gets no trailing options.
                      FirstWordCase{"getUser, x", kAll, "get"}, FirstWordCase{"plain, x", kAll, "plain, "}));

// Covers a cut inside a covered script, a cut in front of it after Latin letters, and a leading
// separator that stays with the first character. The last two cases use scalars beyond U+FFFF,
// which take four bytes each in UTF-8, so an end computed in the wrong unit would show.
INSTANTIATE_TEST_SUITE_P(
    Segmenters, FirstWord,
    ::testing::Values(FirstWordCase{"漢字です", kHanAndKana, "漢"}, FirstWordCase{"漢字です", kRuns, "漢字"},
                      FirstWordCase{"です漢字", kHanAndKana, "で"}, FirstWordCase{"です漢字", kRuns, "です"},
                      FirstWordCase{"カタカナです", kRuns, "カタカナ"}, FirstWordCase{"abc漢字", kHanAndKana, "abc"},
                      FirstWordCase{"abc漢字", kRuns, "abc"}, FirstWordCase{"漢", kHanAndKana, "漢"},
                      FirstWordCase{"漢字です", kPlain, "漢字です"}, FirstWordCase{" 漢字", kHanAndKana, " 漢"},
                      FirstWordCase{"\U00020000\U00020001", kRuns, "\U00020000\U00020001"},
                      FirstWordCase{"\U00020000\U00020001", kHanAndKana, "\U00020000"}));

// Class 1 is a separator and class 0 is anything else. The combining accent U+0301 has to be class
// 0, or a decomposed letter would break its word in two.
TEST(WordSegmenter, CharacterClass) {
    for (unicode::Scalar c : {U'a', U'Z', U'7', U'漢', U'\u00E9', U'\U0001F600', U'\u0301'}) {
        EXPECT_EQ(WSS::characterClass(c), 0) << static_cast<int>(c);
    }
    for (unicode::Scalar c : {U' ', U',', U'\u3002', U'\n', U'\u00A0', U'\\', U'\u2014', U'\u00B7', U'`'}) {
        EXPECT_EQ(WSS::characterClass(c), 1) << static_cast<int>(c);
    }
    // The scalar loop in ScanAgreesWithThePattern ends at 0x3010 on the strength of this; a
    // separator added above that bound would need the loop extended.
    EXPECT_EQ(WSS::separatorScalars().largestMember(), U'\u3002');
    // One non-separator is enough to make a text wordlike, even with punctuation beside it.
    EXPECT_TRUE(isWordlike("a,"));
    EXPECT_FALSE(isWordlike(" ,.\u3002"));
}

// The scan must read exactly what the first-word pattern "^([class]?[^class]*)" matches in ICU (no text
// here opens with a CR LF pair, which the scan takes as the one character it is).
TEST(WordSegmenter, ScanAgreesWithThePattern) {
    // The backslashes are read twice, first by C++ and then by ICU, so four of them in the source
    // stand for one literal backslash in the class. The star occurs twice, which makes no
    // difference inside a class.
    const std::string separatorClass =
        "\\s,;.!?/\\\\()\\[\\]{}<>*#\\-+*_@:\"'\u2026~^|=&%`\u201C\u201D\u2018\u2019\u2013\u2014\u3001\u3002\u00B7";
    // Counts bytes, and so confirms that the literal was stored as UTF-8: 38 ASCII characters,
    // nine separators of three bytes and the two-byte U+00B7 give 38 + 27 + 2 = 67.
    ASSERT_EQ(separatorClass.size(), 67u);
    const std::string source = "^([" + separatorClass + "]?[^" + separatorClass + "]*)";
    UErrorCode status = U_ZERO_ERROR;
    // The caller owns the compiled pattern, and it has to outlive the matchers made from it in the
    // loop below.
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status));
    ASSERT_TRUE(U_SUCCESS(status));

    // U+2028 and U+0085 are White_Space and must separate, whereas U+180E and U+200B are not and
    // must stay in the word. The emoji is a surrogate pair in ICU's UTF-16 but one scalar in the
    // scan.
    std::vector<std::string> texts = {"",        "a",          "  two",          "\t\ttab",      "a\u2028b", "\u0085x",
                                      "\u180Ex", "\u200Bword", "x\U0001F600y z", "\u00B7\u00B7", "&amp;",    "50%off",
                                      "a=b",     "q^2",        "~home"};
    // Every scalar up to past the last separator, in front of and after a word (an apostrophe before a
    // letter would continue the word, so a space follows).
    for (unicode::Scalar c = 1; c < 0x3010; ++c) {
        // A separator gives itself plus "ab", because its second copy ends the word: ",ab, c"
        // yields ",ab". Another scalar runs on to the space, as "xabx c" yields "xabx".
        texts.push_back(unicode::fromScalar(c) + "ab" + unicode::fromScalar(c) + " c");
    }
    for (const std::string& text : texts) {
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);  // the matcher keeps a reference
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        // Both parts of the pattern are optional, so it matches even the empty text.
        ASSERT_TRUE(matcher->find());
        std::string matched;
        // toUTF8String appends to its argument, so the string must be a new, empty one for each
        // text.
        matcher->group(status).toUTF8String(matched);
        // The message adds a space so that the empty text also has a first scalar to dereference.
        EXPECT_EQ(extractFirstWord(text), matched)
            << "U+" << std::hex << static_cast<int>(*unicode::firstScalar(text + " "));
    }
}

TEST(WordFunctions, WordUnitCountAndLeadingWords) {
    struct Case {
        std::string text;
        std::size_t units;
    };
    // Separators in a row each make their own unit, so "one, two" splits into "one", "," and "
    // two".
    for (const Case& c : std::vector<Case>{
             {"", 0}, {"a b", 2}, {"one, two", 3}, {"one two three", 3}, {"  ", 2}, {"a\r\nb", 2}, {"...", 3}}) {
        EXPECT_EQ(wordUnitCount(c.text), c.units) << c.text;
    }
    EXPECT_EQ(leadingWords("one two three", 2), "one two");
    EXPECT_EQ(leadingWords("one two three", 0), "");
    EXPECT_EQ(leadingWords("one two three", -1), "");
    // Asking for more words than there are returns the whole text.
    EXPECT_EQ(leadingWords("one two", 5), "one two");
    // A CR LF pair is one separator: it opens the word after it.
    EXPECT_EQ(leadingWords("\r\nabc def", 1), "\r\nabc");
    EXPECT_EQ(leadingWords("\r\nabc def", 2), "\r\nabc def");
}

TEST(WordFunctions, FirstRealWordSkipsSeparatorOnlyUnits) {
    // The units " ", " " and "," trim to nothing and are dropped; " hello" is the first to leave
    // something.
    EXPECT_EQ(firstRealWord("  , hello world"), "hello");
    EXPECT_EQ(firstRealWord("\u201Cquoted\u201D"), "quoted");
    EXPECT_EQ(firstRealWord("... !"), std::nullopt);
    EXPECT_EQ(firstRealWord(""), std::nullopt);
}

TEST(WordFunctions, AfterFirstSpacedWord) {
    // Leading spaces are skipped before the search, and the space that ends the word stays in the
    // result.
    EXPECT_EQ(afterFirstSpacedWord("  hello world"), " world");
    EXPECT_EQ(afterFirstSpacedWord("hello"), "");
    EXPECT_EQ(afterFirstSpacedWord("a b c"), " b c");
    EXPECT_EQ(afterFirstSpacedWord(""), "");
}

TEST(WordFunctions, TrailingSentencePunctuationLength) {
    struct Case {
        std::string text;
        std::optional<std::size_t> length;
    };
    // Trailing white space counts once a mark is found before it, so "Done. " gives 2 and "Done "
    // gives none. In "a.\n" the newline stops the walk before it reaches the full stop.
    for (const Case& c : std::vector<Case>{{"Done. ", 2},
                                           {"Done", std::nullopt},
                                           {"Done ", std::nullopt},
                                           {"Really?!", 2},
                                           {"\u3002", 1},
                                           {"x\uFF1F", 1},
                                           {"\u061F", 1},
                                           {" .", 1},  // leading white space ends the walk
                                           {"a.\n", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(trailingSentencePunctuationLength(c.text), c.length) << c.text;
    }
}

TEST(WordFunctions, CompletionOverlapLength) {
    struct Case {
        std::string following;
        std::string completion;
        std::size_t overlap;
    };
    // The overlap is a number of characters at the end of the completion. The accented case shows
    // the unit: its last three letters take five bytes, yet the result is 3. In ", and then" the
    // comma draws in the space before "and", making 4 instead of 3.
    const std::vector<Case> cases = {
        {"store now", "big store", 5},
        {"", "big store", 0},
        {"store", "", 0},
        {"  big store.", "big store", 9},  // the whole completion, past leading spaces
        {"storefront", "big store", 0},    // runs into a longer word
        {"big store", "big store", 9},
        {" store", "big store", 6},        // the tail with its space
        {"now.", "go now.", 4},            // the tail with its punctuation
        {"  go now. Then", "go now.", 7},  // the completion without its punctuation, then the punctuation
        {"!", "done!", 1},                 // only the trailing punctuation repeats
        {", and then", "this and", 4},     // the following text's first real word, after punctuation
        {"xyz", "abc", 0},
        {"\u00E9t\u00E9 fini", "l\u2019\u00E9t\u00E9", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completionOverlapLength(c.following, c.completion), c.overlap)
            << "following \"" << c.following << "\", completion \"" << c.completion << "\"";
    }
}

}  // namespace
}  // namespace quillet
