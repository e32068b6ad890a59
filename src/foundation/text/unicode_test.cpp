/*
 * Pins down how the text library measures, slices, repairs, compares and classifies UTF-8, using
 * literal texts with known answers. Three units run through the expectations: byte offsets for
 * positions, UTF-16 code units for the other encoding, and grapheme clusters for what counts as
 * one character. Many tests loop over a local table and print the failing entry, so a new edge
 * case is usually one more row. No state passes between tests; the locale-dependent comparisons
 * name their locale in each call.
 */
#include "foundation/text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace quillet::unicode {
namespace {

// One text with its length in three units. The utf16 field counts code units, so a scalar above
// U+FFFF adds 2 to it but 1 to scalars.
struct CountCase {
    std::string text;
    std::size_t graphemes;
    std::size_t scalars;
    std::size_t utf16;
};

// Carries no state of its own; the body below runs once for each CountCase in the Texts list.
class UnicodeCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(UnicodeCounts, MeasuresAgree) {
    const CountCase& c = GetParam();
    EXPECT_EQ(graphemeCount(c.text), c.graphemes);
    // The boundary list holds the start and the end of the text as well as every cut between, so n
    // characters give n + 1 entries. The empty text still gives one.
    EXPECT_EQ(graphemeBoundaries(c.text).size(), c.graphemes + 1);
    EXPECT_EQ(scalarCount(c.text), c.scalars);
    EXPECT_EQ(utf16Length(c.text), c.utf16);
    EXPECT_EQ(toUtf16(c.text).size(), c.utf16);
    // The texts are well-formed UTF-8, so a trip through UTF-16 or scalars has to return the same
    // bytes.
    EXPECT_EQ(fromUtf16(toUtf16(c.text)), c.text);
    EXPECT_EQ(fromScalars(toScalars(c.text)), c.text);
}

// The bounded count walks simple scalars without break data and hands over to it mid-text:
// every limit must agree with the full count wherever the hand-over falls.
TEST(UnicodeCounts, BoundedCountAgreesWithFullCountAtEveryLimit) {
    // The first scalar that needs break data sits at a different place in each text: at the start,
    // after a few simple letters, or at the very end, as in the lone CR that has no LF after it.
    const std::vector<std::string> texts = {
        "abc e\u0301 def",
        "e\u0301\u0301x",
        "ab\r\ncd",
        "xy\U0001F468\u200D\U0001F469z",
        "q\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7",
        "\u1100\u1161x",
        "caf\u00E9 \u00FC",
        "a\r",
        "\r\n\r\n",
    };
    for (const std::string& text : texts) {
        // Subtracting 1 turns boundaries into characters; this relies on the list never being
        // empty.
        const std::size_t total = graphemeBoundaries(text).size() - 1;
        // Limits run from 0 to two past the total, covering an early stop, an exact fit and a
        // limit the text cannot reach. In "ab\r\ncd" the total is 5, and limit 3 has to take CR LF
        // together as the third character.
        for (std::size_t limit = 0; limit <= total + 2; ++limit) {
            EXPECT_EQ(graphemeCountUpTo(text, limit), std::min(limit, total))
                << "text bytes " << text.size() << ", limit " << limit;
        }
    }
}

// The family emoji shows all three units at once: three people and two joiners are 5 scalars, the
// people take 2 units each and the joiners 1, giving 3 * 2 + 2 = 8 units, and the whole is one
// character. The four regional indicators pair up from the left into two flags.
INSTANTIATE_TEST_SUITE_P(Texts, UnicodeCounts,
                         ::testing::Values(CountCase{"", 0, 0, 0}, CountCase{"abc", 3, 3, 3},
                                           CountCase{"a\r\nb", 3, 4, 4},                // CR LF is one character
                                           CountCase{"e\u0301", 1, 2, 2},               // combining accent
                                           CountCase{"\U0001F44D\U0001F3FD", 1, 2, 4},  // skin tone
                                           CountCase{"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, 4, 8},  // flags
                                           CountCase{"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 5, 8},
                                           CountCase{"\u1100\u1161x", 2, 3, 3},  // Hangul jamo
                                           CountCase{"漢字です", 4, 4, 4}, CountCase{"a\U0001F600b", 3, 3, 4}));

TEST(Unicode, GraphemePrefixAndSuffixKeepClustersWhole) {
    // Four characters in 13 bytes: the accented e takes 3, a takes 1, the thumb with its skin tone
    // 8, and z 1.
    const std::string text = "e\u0301a\U0001F44D\U0001F3FDz";
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 1), "e\u0301");
    EXPECT_EQ(graphemePrefix(text, 3), "e\u0301a\U0001F44D\U0001F3FD");
    // A count beyond the text's four characters returns the whole text, for the prefix and the
    // suffix alike.
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(graphemeSuffix(text, 2), "\U0001F44D\U0001F3FDz");
    EXPECT_EQ(graphemeSuffix(text, 0), "");
    EXPECT_EQ(graphemeSuffix(text, 99), text);
    EXPECT_EQ(graphemePrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(graphemeAt(text, 0), "e\u0301");
    // The position is a byte offset, and the end of the text is a legal one that yields an empty
    // character.
    EXPECT_EQ(graphemeAt(text, text.size()), "");
    // In these four bytes x is at 0, its accent covers 1 and 2, and y starts at 3. The boundaries
    // are therefore 0, 3 and 4, and the backward search returns the nearest one strictly before
    // the given offset, except that it stays at 0 at the start.
    EXPECT_EQ(nextGraphemeBoundary("x\u0301y", 0), 3u);
    EXPECT_EQ(previousGraphemeBoundary("x\u0301y", 4), 3u);
    EXPECT_EQ(previousGraphemeBoundary("x\u0301y", 3), 0u);
    EXPECT_EQ(previousGraphemeBoundary("x\u0301y", 2), 0u);  // inside the cluster
    EXPECT_EQ(previousGraphemeBoundary("", 0), 0u);
}

TEST(Unicode, DroppingLastCharactersCountsClusters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string expected;
    };
    // The count is in characters, not bytes or scalars, and a count larger than the text, such as
    // 9 for "hello", leaves an empty string.
    for (const Case& c : std::vector<Case>{
             {"hello", 0, "hello"},
             {"hello", 2, "hel"},
             {"hello", 5, ""},
             {"hello", 9, ""},
             {"", 1, ""},
             {"cafe\u0301", 1, "caf"},                                 // the accent goes with its letter
             {"hi \U0001F44D\U0001F3FD", 1, "hi "},                    // skin tone modifier
             {"a\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, "a"},  // one family emoji
             {"x\r\n", 1, "x"},                                        // CR LF is one character
             {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, "\U0001F1E9\U0001F1EA"},  // flags pair up
         }) {
        EXPECT_EQ(droppingLastCharacters(c.text, c.count), c.expected) << c.text << " " << c.count;
    }
}

TEST(Unicode, Utf16OffsetsMapToByteOffsets) {
    const std::string text = "a\U0001F600\u00E9b";  // bytes: 1 + 4 + 2 + 1; units: 1 + 2 + 1 + 1
    struct Case {
        std::size_t utf16;
        std::optional<std::size_t> byte;
    };
    // Unit offset 2 falls between the two surrogates of the emoji, so it has no byte offset.
    // Offset 5 is the end of the text and maps to byte 8; offset 6 lies past it and has none.
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 7}, {5, 8}, {6, {}}}) {
        EXPECT_EQ(byteOffsetFromUtf16Offset(text, c.utf16), c.byte) << c.utf16;
        // The reverse mapping is checked only where a byte offset exists, so the two directions
        // must undo each other at every scalar boundary.
        if (c.byte) {
            EXPECT_EQ(utf16OffsetFromByteOffset(text, *c.byte), c.utf16);
        }
    }
    // Inside a scalar, the scalar has not begun yet.
    EXPECT_EQ(utf16OffsetFromByteOffset(text, 3), 1u);
    // A byte offset past the end counts as the end, unlike a unit offset past the end, which gives
    // no result.
    EXPECT_EQ(utf16OffsetFromByteOffset(text, 100), 5u);
}

TEST(Unicode, IllFormedUtf8IsRepairedPerMaximalSubpart) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    // One U+FFFD stands for each longest piece that could still have begun a valid sequence. E2 80
    // is such a piece, so its two bytes give one mark. C0 can never start a sequence, and A0
    // cannot follow ED, so in those rows every byte gets a mark of its own. The embedded NUL is
    // valid, and its string needs an explicit length because a plain literal would end there.
    const std::vector<Case> cases = {
        {"plain", true, "plain"},
        {"a\xE2\x80", false, "a\uFFFD"},  // truncated three-byte sequence
        {"\xE2\x80\x41", false,
         "\uFFFD"
         "A"},                                                    // interrupted sequence
        {"\xC0\xAF", false, "\uFFFD\uFFFD"},                      // overlong form
        {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.repaired;
        // Runs for the valid rows too, where repair has to return the text unchanged.
        EXPECT_EQ(repairUtf8(c.bytes), c.repaired);
    }
}

TEST(Unicode, ScalarIterationReportsOffsets) {
    const std::string text = "a\u00E9\U0001F600";
    std::vector<std::pair<Scalar, std::size_t>> seen;
    // Each call to scalars() makes a temporary range, so the iterators must outlive the range they
    // came from and compare equal across separate ranges of the same text.
    for (auto it = scalars(text).begin(); it != scalars(text).end(); ++it) seen.emplace_back(*it, it.offset());
    // Offsets are in bytes: a takes 1 and é takes 2, which puts the emoji at 3.
    EXPECT_EQ(seen, (std::vector<std::pair<Scalar, std::size_t>>{{U'a', 0}, {U'\u00E9', 1}, {U'\U0001F600', 3}}));
    EXPECT_EQ(decodeScalarBefore(text, text.size()).value, U'\U0001F600');
    EXPECT_EQ(lastScalar(text), U'\U0001F600');
    EXPECT_EQ(firstScalar(""), std::nullopt);
}

TEST(Unicode, CharacterProperties) {
    EXPECT_TRUE(isWhiteSpace(U'\u00A0'));
    EXPECT_TRUE(isWhiteSpace(U'\u2028'));
    // Zero width space and the byte order mark U+FEFF are invisible, yet neither has the
    // White_Space property.
    EXPECT_FALSE(isWhiteSpace(U'\u200B'));
    EXPECT_TRUE(isWhitespaceOrNewline(U'\u0085'));
    EXPECT_TRUE(isWhitespaceOrNewline(U'\u3000'));
    EXPECT_FALSE(isWhitespaceOrNewline(U'\uFEFF'));
    EXPECT_TRUE(isAlphabetic(U'\u00E9'));
    EXPECT_TRUE(isAlphabetic(U'漢'));
    EXPECT_FALSE(isAlphabetic(U'7'));
    EXPECT_TRUE(isLineBreak(U'\r'));
    EXPECT_FALSE(isLineBreak(U'\t'));

    struct Case {
        std::string character;
        bool uppercase;
    };
    // Uppercase means more than not being lowercase: the digit has no case, and the title-case
    // digraph still changes when it is uppercased.
    for (const Case& c : std::vector<Case>{{"A", true},
                                           {"a", false},
                                           {"1", false},
                                           {"\u00C9", true},
                                           {"E\u0301", true},  // two scalars: decided by case mapping
                                           {"e\u0301", false},
                                           {"\u01C5", false}}) {  // title-case digraph Dž
        EXPECT_EQ(isUppercaseCharacter(c.character), c.uppercase) << c.character;
    }
    EXPECT_TRUE(isLowercaseCharacter("e\u0301"));
    EXPECT_FALSE(isLowercaseCharacter("E\u0301"));
    EXPECT_FALSE(isLowercaseCharacter("1"));
    EXPECT_TRUE(isLetterCharacter("e\u0301"));
    EXPECT_FALSE(isLetterCharacter("\u0301"));  // a lone combining mark is not Alphabetic
    EXPECT_TRUE(isNewlineCharacter("\r\n"));
    EXPECT_TRUE(isWhitespaceCharacter("\u3000"));
    // The empty text has no character to test, so the answer is false rather than vacuously true.
    EXPECT_FALSE(isWhitespaceCharacter(""));
    struct Numeral {
        const char* character;
        bool whole;
    };
    for (const Numeral& c : std::vector<Numeral>{
             {"7", true},
             {"٣", true},         // Arabic-Indic three
             {"Ⅻ", true},         // Roman numeral twelve
             {"五", true},        // the ideograph five
             {"½", false},        // one half is not whole
             {"7️⃣", false},  // a keycap is more than one scalar
             {"x", false},
             {"", false},
         }) {
        EXPECT_EQ(isWholeNumberCharacter(c.character), c.whole) << c.character;
    }
}

TEST(Unicode, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(lowercased("\u00C0\u00C9\u00CE Abc"), "\u00E0\u00E9\u00EE abc");
    // Full mapping may change the length: the single ß becomes two letters, so code must not
    // assume that input and output have equal sizes.
    EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(uppercased("istanbul"), "ISTANBUL");
    EXPECT_EQ(caseFolded("Stra\u00DFe"), "strasse");
    EXPECT_EQ(compareCaseInsensitive("Hello", "hELLO"), std::weak_ordering::equivalent);
    // A raw byte comparison would put "Banana" first, since B is 0x42 and a is 0x61.
    EXPECT_EQ(compareCaseInsensitive("apple", "Banana"), std::weak_ordering::less);
}

TEST(Unicode, LocalizedComparisonIgnoresCaseButNotAccents) {
    EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "BANANA", "en"), std::weak_ordering::less);
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00C5ngstr\u00F6m", "\u00E5NGSTR\u00D6M", "en"),
              std::weak_ordering::equivalent);
    EXPECT_NE(localizedCaseInsensitiveCompare("resume", "R\u00E9sum\u00E9", "en"), std::weak_ordering::equivalent);
    // Swedish sorts å after z; English beside a.
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00E5", "z", "sv"), std::weak_ordering::greater);
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00E5", "z", "en"), std::weak_ordering::less);
}

TEST(Unicode, LocalizedContainsIgnoresCaseButNotAccents) {
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    // An empty part is never contained, unlike std::string::find, which finds it at 0. Case is
    // ignored for accented letters too, but a missing accent prevents a match.
    const Case cases[] = {
        {"Ada Lovelace", "ada", true},
        {"Ada Lovelace", "LOVELACE", true},
        {"\u00C5sa Berg", "\u00E5SA", true},
        {"Jos\u00E9 Garc\u00EDa", "jose", false},
        {"Ada", "Ada Lovelace", false},
        {"Ada", "", false},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.part, "en"), c.contains) << c.text << " / " << c.part;
    }
}

TEST(Unicode, NormalisationForms) {
    EXPECT_EQ(normalized("e\u0301", NormalizationForm::nfc), "\u00E9");
    EXPECT_EQ(normalized("\u00E9", NormalizationForm::nfd), "e\u0301");
    // The fi ligature is only compatibility-equivalent to the two letters, so NFKC splits it while
    // NFC leaves it alone.
    EXPECT_EQ(normalized("\uFB01", NormalizationForm::nfkc), "fi");
    EXPECT_EQ(normalized("\uFB01", NormalizationForm::nfc), "\uFB01");
    EXPECT_TRUE(isNormalized("\u00E9", NormalizationForm::nfc));
    EXPECT_FALSE(isNormalized("e\u0301", NormalizationForm::nfc));
}

TEST(Unicode, WordSegmentsMarkWords) {
    const std::string text = "Hello, world! 42";
    std::vector<std::string> words;
    for (const WordSegment& segment : wordSegments(text)) {
        // Spaces and punctuation come back as segments with isWord false. The begin and end fields
        // are byte offsets, with end exclusive.
        if (segment.isWord) words.push_back(text.substr(segment.begin, segment.end - segment.begin));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"Hello", "world", "42"}));
    EXPECT_TRUE(wordSegments("").empty());
    // An apostrophe between letters does not break a word.
    EXPECT_EQ(wordSegments("don't").size(), 1u);
}

// Break iterators and collators are per thread; concurrent callers must not see each other's text.
TEST(Unicode, ConcurrentCallersGetTheirOwnResults) {
    // The texts have different boundary lists, for example 0, 3, 5, 13 for the first and 0, 8, 9,
    // 10 for the third, so a result computed from another thread's text shows as a mismatch.
    const std::vector<std::string> texts = {"e\u0301\u00E9\U0001F44D\U0001F3FD", "\u6F22\u5B57\u3067\u3059 ok",
                                            "\U0001F1E9\U0001F1EA x", "\u05E9\u05DC\u05D5\u05DD a\u0301"};
    std::vector<std::vector<std::size_t>> expected;
    // The expected lists are computed on this thread before any other starts.
    for (const std::string& text : texts) expected.push_back(graphemeBoundaries(text));
    std::vector<int> mismatches(texts.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // The index t is captured by value because the loop goes on changing it. Each thread
        // writes only its own element of mismatches, so the counters need no lock, and they are
        // read after the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (graphemeBoundaries(texts[t]) != expected[t]) ++mismatches[t];
                if (localizedCaseInsensitiveCompare(texts[t], texts[t], "en") != std::weak_ordering::equivalent) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(texts.size(), 0));
}

}  // namespace
}  // namespace quillet::unicode

namespace quillet::unicode {
namespace {

// One control or format character anywhere in the text is enough, even the last. The failure
// message prints the byte count because many of these characters would not be visible.
TEST(Unicode, ControlCharactersAreFormatAndControlCategories) {
    const struct {
        std::string text;
        bool contains;
    } cases[] = {
        {"", false},
        {"a", false},
        {"1!", false},
        {" ", false},  // white space is no control character
        {"\t", true},
        {"\x7f", true},
        {"\xc2\x85", true},       // U+0085, a C1 control
        {"\xe2\x80\x8b", true},   // U+200B zero width space (Cf)
        {"a\xef\xbb\xbf", true},  // U+FEFF at the end (Cf)
        {"\xc2\xa7", false},      // §
        {"\xc3\xa9", false},      // é
    };
    for (const auto& c : cases) EXPECT_EQ(containsControlCharacter(c.text), c.contains) << c.text.size() << " bytes";
}

}  // namespace
}  // namespace quillet::unicode
