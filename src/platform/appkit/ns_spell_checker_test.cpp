#include "platform/appkit/ns_spell_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_exception.h"

namespace quillet {
namespace {

using ::testing::ElementsAre;
using Call = sim::SimSpellChecker::Call;

class SpellCheckerChecksTest : public sim::SimTest {
protected:
    void SetUp() override {
        spelling().setWords("en", {"i", "saw", "the", "cat", "then", "them", "they", "tea", "ten", "hello", "Paris"});
        spelling().setWords("de", {"ich", "sah", "die", "katze"});
    }

    sim::SimSpellChecker& spelling() { return sim.system().spelling(); }
    static NSSpellChecker& checker() { return NSSpellChecker::shared(); }

    // The recogniser cannot tell the language of `text`: the preferred language's list checks it.
    void undetermined(const std::string& text) { sim.system().languageRecognition().scriptHypotheses(text, {}); }

    static NSRange whole(std::string_view text) { return {0, static_cast<std::int64_t>(unicode::utf16Length(text))}; }

    std::vector<NSTextCheckingResult> check(std::string_view text, std::optional<NSOrthography>* orthography = nullptr,
                                            std::int64_t* wordCount = nullptr) {
        return checker().checkString(text, whole(text), NSTextCheckingTypeSpelling, {}, 0, orthography, wordCount);
    }
};

TEST_F(SpellCheckerChecksTest, CheckStringFindsMisspelledWordsInUtf16Units) {
    struct Case {
        std::string text;
        std::vector<NSRange> misspelled;
    };
    const std::vector<Case> cases = {
        {"I saw the cat", {}},
        {"I saw teh cat", {{6, 3}}},
        // The emoji takes two units: the ranges count UTF-16, not bytes or characters.
        {"\U0001F600 teh cat", {{3, 3}}},
        {"caf\u00E9 teh", {{0, 4}, {5, 3}}},
        {"teh, catt.", {{0, 3}, {5, 4}}},
        // Listed lower-case words are right in any case; a listed capital is needed as listed.
        {"Hello HELLO paris Paris", {{12, 5}}},
        // Numbers are not spelled.
        {"the 2024 cat", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        undetermined(c.text);
        std::vector<NSRange> ranges;
        for (const NSTextCheckingResult& result : check(c.text)) {
            EXPECT_EQ(result.resultType, NSTextCheckingTypeSpelling);
            ranges.push_back(result.range);
        }
        EXPECT_EQ(ranges, c.misspelled) << c.text;
    }
}

TEST_F(SpellCheckerChecksTest, CheckStringLooksOnlyInsideItsRangeAndCountsItsWords) {
    const std::string text = "teh cat saw teh";
    undetermined("cat saw");
    undetermined("saw te");
    std::int64_t words = -1;
    const auto results = checker().checkString(text, {4, 7}, NSTextCheckingTypeSpelling, {}, 0, nullptr, &words);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(words, 2);
    // A range ending inside a word checks the part inside it, at its place in the whole string.
    const auto partial = checker().checkString(text, {8, 6}, NSTextCheckingTypeSpelling, {}, 0, nullptr, &words);
    EXPECT_THAT(partial, ElementsAre(NSTextCheckingResult::spellCheckingResult({12, 2})));
    EXPECT_EQ(words, 2);
    // Asked for no spelling, nothing is reported.
    EXPECT_TRUE(checker().checkString(text, whole(text), NSTextCheckingTypeGrammar, {}, 0).empty());
}

TEST_F(SpellCheckerChecksTest, OrthographyNamesTheRecognisedLanguageAndChoosesTheDictionary) {
    const std::string english = "I saw teh cat";
    const std::string german = "Ich sah die Kazte";
    const std::string unknown = "zzq teh";
    sim.system().languageRecognition().scriptHypotheses(english, {{"en", 0.9}});
    sim.system().languageRecognition().scriptHypotheses(german, {{"de", 0.8}, {"en", 0.2}});
    sim.system().languageRecognition().scriptHypotheses(unknown, {});
    const std::string french = "Je vois le chat";
    sim.system().languageRecognition().scriptHypotheses(french, {{"fr", 0.9}});

    std::optional<NSOrthography> orthography;
    EXPECT_THAT(check(english, &orthography), ElementsAre(NSTextCheckingResult::spellCheckingResult({6, 3})));
    EXPECT_EQ(orthography->dominantLanguage(), "en");
    EXPECT_THAT(check(german, &orthography), ElementsAre(NSTextCheckingResult::spellCheckingResult({12, 5})));
    EXPECT_EQ(orthography->dominantLanguage(), "de");
    // Undetermined: the first preferred language with a list, English here.
    EXPECT_THAT(check(unknown, &orthography), ElementsAre(NSTextCheckingResult::spellCheckingResult({0, 3}),
                                                          NSTextCheckingResult::spellCheckingResult({4, 3})));
    EXPECT_EQ(orthography->dominantLanguage(), "und");
    // A language without a list is not checked: no findings rather than every word wrong.
    EXPECT_TRUE(check(french, &orthography).empty());
    EXPECT_EQ(orthography->dominantLanguage(), "fr");

    sim.system().setPreferredLanguages({"fr-FR", "de-DE", "en-US"});
    EXPECT_THAT(check(unknown), ElementsAre(NSTextCheckingResult::spellCheckingResult({0, 3}),
                                            NSTextCheckingResult::spellCheckingResult({4, 3})));
    sim.system().languageRecognition().scriptHypotheses("ich teh", {});
    EXPECT_THAT(check("ich teh"), ElementsAre(NSTextCheckingResult::spellCheckingResult({4, 3})));
    EXPECT_EQ(checker().userPreferredLanguages(), (std::vector<std::string>{"de", "en"}));
}

TEST_F(SpellCheckerChecksTest, CheckSpellingFindsTheFirstMisspellingFromItsStart) {
    struct Case {
        std::string text;
        std::int64_t start;
        bool wrap;
        NSRange found;
        std::int64_t wordsChecked;
    };
    const std::vector<Case> cases = {
        {"teh", 0, false, {0, 3}, 1},
        {"the cat", 0, false, {NSNotFound, 0}, 2},
        {"teh cat catt", 0, false, {0, 3}, 1},
        {"teh cat catt", 3, false, {8, 4}, 2},
        // A start inside a word checks that word.
        {"teh cat catt", 2, false, {0, 3}, 1},
        {"teh cat catt", 12, false, {NSNotFound, 0}, 0},
        {"teh cat", 4, false, {NSNotFound, 0}, 1},
        {"teh cat", 4, true, {0, 3}, 2},
        {"", 0, true, {NSNotFound, 0}, 0},
    };
    for (const Case& c : cases) {
        std::int64_t words = -1;
        EXPECT_EQ(checker().checkSpelling(c.text, c.start, "en", c.wrap, 0, &words), c.found)
            << c.text << " from " << c.start;
        EXPECT_EQ(words, c.wordsChecked) << c.text << " from " << c.start;
    }
    // The language picks the list; one without a list finds nothing wrong.
    EXPECT_EQ(checker().checkSpelling("katze teh", 0, "de", false, 0), (NSRange{6, 3}));
    EXPECT_EQ(checker().checkSpelling("katze teh", 0, "de-AT", false, 0), (NSRange{6, 3}));
    EXPECT_EQ(checker().checkSpelling("katze teh", 0, "fr", false, 0), (NSRange{NSNotFound, 0}));
    // None and "und" take the preferred language's.
    EXPECT_EQ(checker().checkSpelling("katze teh", 0, std::nullopt, false, 0), (NSRange{0, 5}));
    EXPECT_EQ(checker().checkSpelling("katze teh", 0, "und", false, 0), (NSRange{0, 5}));
}

TEST_F(SpellCheckerChecksTest, GuessesAreWithinTwoEditsByDistanceThenAlphabetically) {
    struct Case {
        std::string text;
        NSRange range;
        std::optional<std::string> language;
        std::optional<std::vector<std::string>> guesses;
    };
    const std::vector<Case> cases = {
        // "the" is one swap away, "tea" and "ten" one substitution; "them", "then", "they" two edits.
        {"teh", {0, 3}, "en", std::vector<std::string>{"tea", "ten", "the", "them", "then", "they"}},
        {"I saw teh", {6, 3}, "en", std::vector<std::string>{"tea", "ten", "the", "them", "then", "they"}},
        {"ctt", {0, 3}, "en", std::vector<std::string>{"cat"}},
        // Case is not an edit; the listed spelling is offered.
        {"paris", {0, 5}, "en", std::vector<std::string>{"Paris"}},
        {"xyzzy", {0, 5}, "en", std::vector<std::string>{}},
        {"", {0, 0}, "en", std::vector<std::string>{}},
        // No dictionary: no guesses at all, kept apart from none found.
        {"teh", {0, 3}, "fr", std::nullopt},
        {"teh", {0, 3}, std::nullopt, std::vector<std::string>{"tea", "ten", "the", "them", "then", "they"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checker().guesses(c.range, c.text, c.language, 0), c.guesses) << c.text;
    }
}

TEST_F(SpellCheckerChecksTest, RangesOutsideTheStringRaiseRangeExceptions) {
    const std::string text = "I saw \U0001F600";  // 8 UTF-16 units
    const std::vector<NSRange> outside = {{-1, 1}, {0, -1}, {0, 9}, {9, 0}, {8, 1}, {NSNotFound, 0}, {4, NSNotFound}};
    for (const NSRange& range : outside) {
        try {
            checker().checkString(text, range, NSTextCheckingTypeSpelling, {}, 0);
            ADD_FAILURE() << "checkString " << range.location << "," << range.length;
        } catch (const NSException& exception) {
            EXPECT_EQ(exception.name(), NSException::NSRangeException);
            EXPECT_EQ(exception.reason()->find("saw"), std::string::npos) << "the text stays out of the reason";
        }
        EXPECT_THROW(checker().guesses(range, text, "en", 0), NSException);
    }
    for (const std::int64_t start : {std::int64_t{-1}, std::int64_t{9}, NSNotFound}) {
        EXPECT_THROW(checker().checkSpelling(text, start, "en", true, 0), NSException) << start;
    }
    EXPECT_NO_THROW(checker().checkString(text, {8, 0}, NSTextCheckingTypeSpelling, {}, 0));
    EXPECT_NO_THROW(checker().checkSpelling(text, 8, "en", true, 0));
    // A range that splits the emoji's surrogate pair is taken to hold the whole emoji.
    EXPECT_TRUE(checker().checkString(text, {7, 1}, NSTextCheckingTypeSpelling, {}, 0).empty());
    // The backend is not asked about a range that is refused.
    EXPECT_EQ(spelling().callCount(Call::guesses), 0);
}

TEST_F(SpellCheckerChecksTest, ScriptedFaultsRaiseAtEachCallUntilCleared) {
    const NSException fault("NSInternalInconsistencyException", "scripted");
    const std::string text = "teh";
    const std::vector<std::pair<Call, std::function<void()>>> calls = {
        {Call::checkString, [&] { check(text); }},
        {Call::checkSpelling, [&] { checker().checkSpelling(text, 0, "en", false, 0); }},
        {Call::guesses,
         [&] {
             checker().guesses({0, 3}, text, "en", 0);
         }},
        {Call::availableLanguages, [&] { checker().availableLanguages(); }},
        {Call::userPreferredLanguages, [&] { checker().userPreferredLanguages(); }},
    };
    for (const auto& [call, run] : calls) {
        spelling().raiseOn(call, fault);
        try {
            run();
            ADD_FAILURE() << "call " << static_cast<int>(call) << " did not raise";
        } catch (const NSException& exception) {
            EXPECT_EQ(exception.name(), "NSInternalInconsistencyException");
        }
        // Only the scripted call raises.
        for (const auto& [other, runOther] : calls) {
            if (other != call) {
                EXPECT_NO_THROW(runOther());
            }
        }
        spelling().raiseOn(call, std::nullopt);
        EXPECT_NO_THROW(run());
    }
    // Each call ran once in every other call's turn and twice in its own.
    for (const auto& entry : calls) {
        EXPECT_EQ(spelling().callCount(entry.first), static_cast<int>(calls.size()) + 1);
    }
}

TEST_F(SpellCheckerChecksTest, ScriptedFindingsAndAMissingOrthographyAreAnsweredAsGiven) {
    // A checker may answer ranges that lie outside the text; they are handed on unchanged.
    spelling().answerCheckStringWith(
        std::vector<NSTextCheckingResult>{NSTextCheckingResult::spellCheckingResult({40, 2})});
    spelling().setAnswersOrthography(false);
    std::optional<NSOrthography> orthography = NSOrthography("en");
    EXPECT_THAT(check("the cat", &orthography), ElementsAre(NSTextCheckingResult::spellCheckingResult({40, 2})));
    EXPECT_FALSE(orthography.has_value());

    spelling().answerCheckStringWith(std::nullopt);
    spelling().setAnswersOrthography(true);
    EXPECT_TRUE(check("the cat", &orthography).empty());
    EXPECT_TRUE(orthography.has_value());
}

TEST_F(SpellCheckerChecksTest, AvailableLanguagesAreTheListsThereAre) {
    EXPECT_EQ(checker().availableLanguages(), (std::vector<std::string>{"de", "en"}));
    spelling().setWords("en-GB", {"colour"});
    spelling().removeLanguage("de");
    EXPECT_EQ(checker().availableLanguages(), (std::vector<std::string>{"en", "en_GB"}));
    // Its own list serves British English, the language's list the rest of English.
    EXPECT_EQ(checker().checkSpelling("colour", 0, "en_GB", false, 0), (NSRange{NSNotFound, 0}));
    EXPECT_EQ(checker().checkSpelling("colour", 0, "en_AU", false, 0), (NSRange{0, 6}));
}

TEST_F(SpellCheckerChecksTest, WithoutABackendNothingIsChecked) {
    const ScopedInstall<std::shared_ptr<SpellCheckerBackend>> none(&NSSpellChecker::install, nullptr);
    std::optional<NSOrthography> orthography;
    EXPECT_TRUE(check("teh catt", &orthography).empty());
    EXPECT_EQ(orthography->dominantLanguage(), "und");
    EXPECT_EQ(checker().checkSpelling("teh", 0, "en", true, 0), (NSRange{NSNotFound, 0}));
    EXPECT_EQ(checker().guesses({0, 3}, "teh", "en", 0), std::nullopt);
    EXPECT_TRUE(checker().availableLanguages().empty());
    // Arguments are still checked as the platform checks them.
    EXPECT_THROW(checker().guesses({0, 4}, "teh", "en", 0), NSException);
}

}  // namespace
}  // namespace quillet
