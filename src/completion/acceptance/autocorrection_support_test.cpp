#include "completion/acceptance/autocorrection_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrect_analytics_keys.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/completion_text_utilities.h"
#include "completion/acceptance/product_name_words.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_exception.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

using ::testing::ElementsAre;
using Call = sim::SimSpellChecker::Call;
using Kind = ACS::MWSP::Kind;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The settings the rules read need a runtime.
class ACSWordRulesTest : public sim::SimTest {};

TEST_F(ACSWordRulesTest, WordScalars) {
    struct Case {
        std::string text;
        bool word;
    };
    for (const Case& c : std::vector<Case>{
             {"", false}, {"   ", false}, {".,!", false}, {"a", true}, {"\U0001F600", true}, {"\u00E9", true}}) {
        EXPECT_EQ(containsWordScalar(c.text), c.word) << c.text;
    }
}

TEST_F(ACSWordRulesTest, TrailingWord) {
    const std::string thirty(30, 'a');
    struct Case {
        std::string text;
        std::optional<std::string> word;
    };
    const std::vector<Case> cases = {
        {"see you tomorow", " tomorow"},
        {"line one\ntomorow", "tomorow"},
        {"tomorow", "tomorow"},
        {"hello ", std::nullopt},
        {"", std::nullopt},
        {"x " + thirty, " " + thirty},
        {"x " + thirty + "a", std::nullopt},  // 31 word characters: may be longer
        {"don't", "t"},                       // the apostrophe separates
        {"a\ttab", "\ttab"},
        {"emoji \U0001F600\U0001F600", " \U0001F600\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(ACS::trailingWord(c.text), c.word) << c.text;
}

TEST_F(ACSWordRulesTest, CheckedWordsAndTheirAnchors) {
    struct Case {
        std::optional<std::string> trailing;
        std::string continuation;
        std::optional<ACS::CheckedWord> checked;
    };
    const std::vector<Case> cases = {
        {" wo", "rld is", ACS::CheckedWord{"world", 2, ""}},
        {" wo", " world", ACS::CheckedWord{"wo", 2, ""}},
        {" wo", ", world", ACS::CheckedWord{"wo", 2, ""}},
        {"teh, ", "next", ACS::CheckedWord{"teh", 4, ","}},  // typed separators: nothing appended
        {" a", "", std::nullopt},
        {" a", "b", ACS::CheckedWord{"ab", 1, ""}},
        {std::nullopt, "word", std::nullopt},
        {"  ", "word", std::nullopt},
        {"...", "", std::nullopt},
        {" " + std::string(29, 'x'), "yz", std::nullopt},  // 31 once completed
        {" " + std::string(29, 'x'), "y z", ACS::CheckedWord{std::string(29, 'x') + "y", 29, ""}},
    };
    for (const Case& c : cases) {
        const auto trailing = c.trailing ? std::optional<std::string_view>(*c.trailing) : std::nullopt;
        EXPECT_EQ(ACS::makeCheckedWord(trailing, c.continuation), c.checked) << c.trailing.value_or("(none)");
    }

    EXPECT_EQ(ACS::lineBytesBeforeWord("I saw te", 2), bytes("I saw "));
    EXPECT_EQ(ACS::lineBytesBeforeWord("I saw te", 0), bytes("I saw te"));
    EXPECT_EQ(ACS::lineBytesBeforeWord("te", 2), bytes(""));
    EXPECT_EQ(ACS::lineBytesBeforeWord("te", 3), bytes(""));
    EXPECT_EQ(ACS::lineBytesBeforeWord("caf\u00E9 \U0001F600x", 2), bytes("caf\u00E9 "));
}

// ---- Checks on the simulated checker

class ACSCheckTest : public sim::SimTest {
protected:
    void SetUp() override {
        spelling().setWords("en", {"i", "saw", "the", "cat", "then", "them", "they", "tea", "ten", "see", "you",
                                   "tomorrow", "sorrow", "world", "willet"});
        spelling().setWords("fr", {"je", "vois"});
    }
    void TearDown() override {
        AutocorrectSettings::autocorrectLanguageGateEnabled().reset();
        AutocorrectSettings::autocorrectIsolatedRecheckEnabled().reset();
        AutocorrectSettings::autocorrectScoreMargin().reset();
    }
    sim::SimSpellChecker& spelling() { return sim.system().spelling(); }
    void language(const std::string& text, const std::string& code) {
        sim.system().languageRecognition().scriptHypotheses(text, {{code, 0.99}});
    }
    void undetermined(const std::string& text) { sim.system().languageRecognition().scriptHypotheses(text, {}); }
    static NSException raised() { return NSException(NSException::NSInternalInconsistencyException, "broken"); }
};

TEST_F(ACSCheckTest, LanguagesAllowedForCorrection) {
    sim.system().setPreferredLanguages({"de-DE", "pt_BR"});
    for (const auto& [code, allowed] : std::vector<std::pair<std::string, bool>>{{"en", true},
                                                                                 {"en_GB", true},
                                                                                 {"de", true},
                                                                                 {"de-AT", true},
                                                                                 {"pt", true},
                                                                                 {"fr", false},
                                                                                 {"und", false}}) {
        EXPECT_EQ(ACS::isSpellCheckLanguageAllowed(code), allowed) << code;
    }
}

TEST_F(ACSCheckTest, PreviousWordOutcomes) {
    language("I saw teh", "en");
    const auto flagged = ACS::checkPreviousWord("teh", "I saw ");
    ASSERT_EQ(flagged.kind, ACS::SpellingOutcome::Kind::guesses);
    EXPECT_EQ(flagged.guesses.front(), "tea");  // one edit, then alphabetical
    EXPECT_THAT(flagged.guesses, ::testing::Contains("the"));

    language("I saw the", "en");
    EXPECT_EQ(ACS::checkPreviousWord("the", "I saw ").kind, ACS::SpellingOutcome::Kind::clean);

    // A finding that covers only another word of the text does not concern this one.
    language("teh cat", "en");
    EXPECT_EQ(ACS::checkPreviousWord("cat", "teh ").kind, ACS::SpellingOutcome::Kind::clean);
}

TEST_F(ACSCheckTest, TheLanguageGate) {
    const std::string text = "je vois teh";
    language(text, "fr");
    EXPECT_EQ(ACS::checkPreviousWord("teh", "je vois ").kind, ACS::SpellingOutcome::Kind::clean);
    EXPECT_EQ(spelling().callCount(Call::guesses), 0);
    // Off, the French dictionary flags it and finds no guess within two edits of its words.
    AutocorrectSettings::autocorrectLanguageGateEnabled().setValue(false);
    EXPECT_EQ(spelling().callCount(Call::checkSpelling), 0);
    ACS::checkPreviousWord("teh", "je vois ");
    EXPECT_EQ(spelling().callCount(Call::checkSpelling), 1);
    AutocorrectSettings::autocorrectLanguageGateEnabled().reset();

    // Undetermined passes the gate and is checked with the preferred language.
    undetermined("I saw teh");
    EXPECT_EQ(ACS::checkPreviousWord("teh", "I saw ").kind, ACS::SpellingOutcome::Kind::guesses);
    // No orthography at all passes as well.
    spelling().setAnswersOrthography(false);
    EXPECT_EQ(ACS::checkPreviousWord("teh", "I saw ").kind, ACS::SpellingOutcome::Kind::guesses);
}

TEST_F(ACSCheckTest, TheIsolatedRecheckClearsAWordRightOnItsOwn) {
    language("I saw teh", "en");
    spelling().answerCheckStringWith(
        std::vector<NSTextCheckingResult>{NSTextCheckingResult::spellCheckingResult({6, 3})});
    spelling().setWords("en", {"i", "saw", "teh"});  // the word itself is right
    EXPECT_EQ(ACS::checkPreviousWord("teh", "I saw ").kind, ACS::SpellingOutcome::Kind::clean);
    EXPECT_EQ(spelling().callCount(Call::guesses), 0);
    AutocorrectSettings::autocorrectIsolatedRecheckEnabled().setValue(false);
    EXPECT_EQ(ACS::checkPreviousWord("teh", "I saw ").kind, ACS::SpellingOutcome::Kind::clean);  // no guesses
    EXPECT_EQ(spelling().callCount(Call::guesses), 1);
}

TEST_F(ACSCheckTest, ExceptionsAtEachCall) {
    language("I saw teh", "en");
    struct Case {
        Call call;
        ACS::SpellingOutcome::Kind outcome;
    };
    for (const Case& c : std::vector<Case>{{Call::checkString, ACS::SpellingOutcome::Kind::checkFailed},
                                           {Call::checkSpelling, ACS::SpellingOutcome::Kind::guesses},  // ignored
                                           {Call::guesses, ACS::SpellingOutcome::Kind::checkFailed}}) {
        spelling().raiseOn(c.call, raised());
        EXPECT_EQ(ACS::checkPreviousWord("teh", "I saw ").kind, c.outcome) << static_cast<int>(c.call);
        spelling().raiseOn(c.call, std::nullopt);
    }
    // A failed mid-word check is told apart from a clean one, so that nobody remembers it.
    spelling().raiseOn(Call::checkString, raised());
    EXPECT_EQ(ACS::checkMidWord({"teh", 3, ""}, "I saw ", " teh", "").kind, Kind::checkFailed);
}

TEST_F(ACSCheckTest, MidWordChecks) {
    // The product's name is never checked; its near-miss is branded with the separators kept.
    const std::string name(kProductName);
    const std::string nearMiss(kProductNameNearMiss);
    const auto clean = ACS::checkMidWord({name, 7, ""}, "I use ", " " + name, "");
    EXPECT_EQ(clean.kind, Kind::clean);
    EXPECT_EQ(spelling().callCount(Call::checkString), 0);
    const auto brand = ACS::checkMidWord({nearMiss, 7, ","}, "line\nI use ", " " + nearMiss + ",", " and");
    ASSERT_EQ(brand.kind, Kind::brand);
    EXPECT_EQ(brand.correction->originalWord, nearMiss + ",");
    EXPECT_EQ(brand.correction->correctedWord, name + ",");
    EXPECT_EQ(brand.correction->correctedPrefix, name + ",");
    EXPECT_EQ(brand.correction->backspaceCount, 7);
    EXPECT_EQ(brand.correction->lineBeforeWord, bytes("I use "));
    EXPECT_EQ(brand.correction->source, ACS::ASrc::midWord);
    EXPECT_FALSE(brand.correction->originalLogprob);
    EXPECT_EQ(spelling().callCount(Call::checkString), 0);

    // The word completed by the continuation is checked; the space after the fragment is the
    // predicted trailing space.
    language("see you tomorow", "en");
    const auto checked = ACS::makeCheckedWord(" tomo", "row at");
    ASSERT_TRUE(checked);
    const auto score = ACS::checkMidWord(*checked, "see you ", " tomo", "row at");
    ASSERT_EQ(score.kind, Kind::score);
    EXPECT_EQ(score.candidates.front(), "tomorrow");
    EXPECT_EQ(score.leadingWS, " ");
    EXPECT_TRUE(score.predictedTrailingSpace);
    EXPECT_FALSE(ACS::checkMidWord(*checked, "see you ", " tomo", "rowat").predictedTrailingSpace);
}

TEST_F(ACSCheckTest, AtMostTenGuessesAreCarried) {
    std::vector<std::string> words;
    for (char c = 'a'; c <= 'l'; ++c) words.push_back(std::string("ab") + c);  // 12 words one edit from "abz"
    spelling().setWords("en", words);
    language("x abz", "en");
    const auto score = ACS::checkMidWord({"abz", 3, ""}, "x ", " abz", "");
    ASSERT_EQ(score.kind, Kind::score);
    EXPECT_EQ(score.candidates.size(), 10u);
    EXPECT_EQ(score.candidates.front(), "aba");
}

// ---- Resolution of scored guesses

class ACSResolveTest : public sim::SimTest {
protected:
    void TearDown() override { AutocorrectSettings::autocorrectScoreMargin().reset(); }

    // Tokenises each text as its length; the score function answers the given scores.
    std::optional<ACS::ACR> resolve(const std::vector<std::string>& guesses, std::optional<std::vector<double>> scores,
                                    std::string word = "teh", std::string separators = " ") {
        const ACS::SpellingFunction spelling = [&](std::string_view, std::string_view) {
            return std::optional<std::vector<std::string>>(guesses);
        };
        const ACS::TokenizeFunction tokenize = [](std::string_view text) {
            return std::vector<std::int32_t>{static_cast<std::int32_t>(text.size())};
        };
        const ACS::ScoreFunction score = [&](const std::vector<std::int32_t>& context,
                                             const std::vector<std::vector<std::int32_t>>& sequences) {
            EXPECT_EQ(context, std::vector<std::int32_t>({1, 2}));
            scoredSequences = sequences.size();
            return scores;
        };
        return ACS::resolveScoredCandidates({word, separators, "line\nI saw "}, {1, 2}, tokenize, score, &spelling);
    }
    std::size_t scoredSequences = 0;
};

TEST_F(ACSResolveTest, AGuessMustBeatTheTypedWordByMoreThanTheMargin) {
    struct Case {
        std::vector<double> scores;
        std::optional<std::string> winner;
    };
    const std::vector<Case> cases = {
        {{-2.0, -1.6, -1.5}, std::nullopt},  // within 0.5
        {{-2.0, -1.4, -1.2}, "then "},       // the higher one
        {{-2.0, -1.4, -1.4}, "the "},        // a tie: the earlier
        {{-2.0, -1.5, -1.0}, "then "},      {{-2.0}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> guesses{"the", "then"};
        guesses.resize(c.scores.size() - 1);
        const auto correction = resolve(guesses, c.scores);
        EXPECT_EQ(correction ? std::optional<std::string>(correction->correctedWord) : std::nullopt, c.winner)
            << c.scores.back();
    }
    const auto correction = resolve({"the", "then"}, std::vector<double>{-2.0, -1.4, -1.2});
    ASSERT_TRUE(correction);
    EXPECT_EQ(correction->originalWord, "teh ");
    EXPECT_EQ(correction->backspaceCount, 4);
    EXPECT_EQ(correction->lineBeforeWord, bytes("I saw "));
    EXPECT_EQ(correction->originalLogprob, -2.0);
    EXPECT_EQ(correction->correctedLogprob, -1.2);
    EXPECT_EQ(correction->source, ACS::ASrc::previousWord);
    EXPECT_FALSE(correction->predictedTrailingSpace);

    AutocorrectSettings::autocorrectScoreMargin().setValue(0.0);
    EXPECT_TRUE(resolve({"the"}, std::vector<double>{-2.0, -1.9}));
}

TEST_F(ACSResolveTest, NoScoresTheWrongCountAndTooManyGuesses) {
    EXPECT_FALSE(resolve({"the"}, std::nullopt));
    EXPECT_FALSE(resolve({"the"}, std::vector<double>{-2.0, -1.0, 0.0}));  // not one per text
    EXPECT_FALSE(resolve({}, std::vector<double>{-2.0}));
    std::vector<std::string> many(12, "the");
    resolve(many, std::nullopt);
    EXPECT_EQ(scoredSequences, 11u);  // the word and the first 10 guesses
}

TEST_F(ACSResolveTest, TheProductNameRules) {
    EXPECT_FALSE(resolve({"the"}, std::vector<double>{-9.0, 0.0}, std::string(kProductName)));
    EXPECT_EQ(scoredSequences, 0u);
    const auto brand = resolve({"the"}, std::nullopt, std::string(kProductNameNearMiss), ". ");
    ASSERT_TRUE(brand);
    EXPECT_EQ(brand->correctedWord, std::string(kProductName) + ". ");
    EXPECT_EQ(brand->backspaceCount, 8);
    EXPECT_EQ(brand->source, ACS::ASrc::previousWord);
    EXPECT_EQ(scoredSequences, 0u);
}

// ---- Memo, revalidation, analytics

ACS::CMK key(std::string anchor, std::string word, std::string separators = "") {
    return {bytes(anchor), std::move(word), std::move(separators)};
}

TEST(ACSMemoTest, FirstInFirstOutOfEightWithEqualKeysReplacedInPlace) {
    ACS::CMM memo;
    for (int i = 0; i < 8; ++i) memo.record(ACS::Clean{}, key("a", "w" + std::to_string(i)));
    ACS::ACR correction;
    correction.correctedWord = "the";
    memo.record(correction, key("a", "w3"));
    ASSERT_EQ(memo.entries.size(), 8u);
    EXPECT_EQ(memo.entries[3].first, key("a", "w3"));
    EXPECT_EQ(memo.verdict(key("a", "w3")), ACS::CVT(correction));

    memo.record(ACS::Clean{}, key("a", "w8"));
    EXPECT_EQ(memo.entries.size(), 8u);
    EXPECT_FALSE(memo.verdict(key("a", "w0")));
    EXPECT_EQ(memo.entries.back().first, key("a", "w8"));
    EXPECT_EQ(memo.entries.front().first, key("a", "w1"));

    // One anchor byte or the separators make another key.
    memo.record(ACS::Clean{}, key("I saw ", "teh", " "));
    EXPECT_TRUE(memo.verdict(key("I saw ", "teh", " ")));
    EXPECT_FALSE(memo.verdict(key("I saw!", "teh", " ")));
    EXPECT_FALSE(memo.verdict(key("I saw ", "teh", ", ")));
    EXPECT_FALSE(memo.verdict(key("I saw ", "teh", "")));
}

TEST(ACSRevalidationTest, AgainstTheCurrentLine) {
    ACS::ACR midWord;
    midWord.originalWord = "teh";
    midWord.correctedWord = "the";
    midWord.correctedPrefix = "the";
    midWord.backspaceCount = 1;
    midWord.lineBeforeWord = bytes("I saw ");
    ACS::ACR previous = midWord;
    previous.originalWord = "teh ";
    previous.correctedWord = "the ";
    previous.source = ACS::ASrc::previousWord;

    struct Case {
        const ACS::ACR* correction;
        std::string line;
        std::optional<std::int64_t> backspaces;
    };
    const std::vector<Case> cases = {
        {&midWord, "I saw t", std::nullopt},  // agrees with the correction so far
        {&midWord, "I saw te", 2},
        {&midWord, "I saw teh", 3},
        {&midWord, "I saw tex", std::nullopt},   // not the original word
        {&midWord, "You saw te", std::nullopt},  // the anchor changed
        {&midWord, "I saw ", std::nullopt},      // nothing typed
        {&midWord, "I sa", std::nullopt},
        {&previous, "I saw teh ", 4},
    };
    for (const Case& c : cases) {
        const auto valid = ACS::ACR::revalidated(*c.correction, bytes(c.line));
        EXPECT_EQ(valid ? std::optional<std::int64_t>(valid->backspaceCount) : std::nullopt, c.backspaces) << c.line;
        if (valid) {
            EXPECT_EQ(valid->correctedWord, c.correction->correctedWord);
        }
    }
    EXPECT_FALSE(ACS::ACR::revalidated(std::nullopt, bytes("I saw te")));

    // A line that ends inside a character answers none.
    ACS::ACR accented = midWord;
    accented.originalWord = "\u00E9t\u00E9";
    accented.correctedWord = "ete";
    Bytes partial = bytes("I saw \u00E9");
    partial.pop_back();
    EXPECT_FALSE(ACS::ACR::revalidated(accented, partial));
    EXPECT_EQ(ACS::ACR::revalidated(accented, bytes("I saw \u00E9"))->backspaceCount, 1);
}

TEST(ACSAnalyticsTest, PropertiesAndTheirRounding) {
    using Names = AutocorrectAnalyticsKeys;
    ACS::ACR scored;
    scored.source = ACS::ASrc::previousWord;
    scored.originalLogprob = -3.14159;
    scored.correctedLogprob = -1.5;
    const AnalyticsAttributes properties = scored.analyticsProperties();
    const auto number = [&](const char* name) {
        const auto it = properties.find(name);
        EXPECT_NE(it, properties.end()) << name;
        return it == properties.end() ? 0.0 : it->second.jsonValue().numberValue()->doubleValue();
    };
    EXPECT_EQ(properties.size(), 7u);
    EXPECT_EQ(*properties.at(Names::source).text(), "previousWord");
    EXPECT_DOUBLE_EQ(number(Names::originalLogprob), -3.14);
    EXPECT_DOUBLE_EQ(number(Names::correctedLogprob), -1.5);
    EXPECT_DOUBLE_EQ(number(Names::logprobDifference), 1.64);
    EXPECT_DOUBLE_EQ(number(Names::odds), 5.2);
    EXPECT_DOUBLE_EQ(number(Names::originalProbability), 0.0432);
    EXPECT_DOUBLE_EQ(number(Names::correctedProbability), 0.223);

    // Odds beyond a double are left out; a probability of 0 is given as 0.
    scored.originalLogprob = -1000.0;
    scored.correctedLogprob = 0.0;
    const AnalyticsAttributes extreme = scored.analyticsProperties();
    EXPECT_FALSE(extreme.contains(Names::odds));
    EXPECT_EQ(extreme.at(Names::originalProbability).jsonValue().numberValue()->doubleValue(), 0.0);

    ACS::ACR branded;
    const AnalyticsAttributes brand = branded.analyticsProperties();
    EXPECT_EQ(brand.size(), 1u);
    EXPECT_EQ(*brand.at(Names::source).text(), "midWord");
}

// With the diagnostics on, the plain lines carry counts, the language and times; the words go
// only into the sealed capture.
class ACSDiagnosticsTest : public testing::CaptureTest {
protected:
    void TearDown() override {
        AutocorrectSettings::autocorrectLogging().reset();
        CaptureTest::TearDown();
    }
    sim::SimPlatform sim;
};

TEST_F(ACSDiagnosticsTest, TypedWordsStayOutOfThePlainLines) {
    sim.system().spelling().setWords("en", {"i", "saw", "the", "then"});
    sim.system().languageRecognition().scriptHypotheses("I saw tehx", {{"en", 0.99}});
    AutocorrectSettings::autocorrectLogging().setValue(true);
    ASSERT_EQ(ACS::checkPreviousWord("tehx", "I saw ").kind, ACS::SpellingOutcome::Kind::guesses);
    EXPECT_FALSE(captured("AUTOCORRECT: ").empty());
    bool plainLine = false;
    for (const std::string& line : captured("autocorrect: ")) {
        if (line.find("AUTOCORRECT: ") != std::string::npos) continue;
        plainLine = true;
        EXPECT_EQ(line.find("tehx"), std::string::npos) << line.size();
        EXPECT_EQ(line.find("then"), std::string::npos) << line.size();
    }
    EXPECT_TRUE(plainLine);
    EXPECT_FALSE(captured("tehx").empty());
}

TEST(ACSRecordsTest, SourceRawValues) {
    EXPECT_EQ(ACS::rawValue(ACS::ASrc::midWord), "midWord");
    EXPECT_EQ(ACS::asrcFromRawValue("previousWord"), ACS::ASrc::previousWord);
    EXPECT_FALSE(ACS::asrcFromRawValue("PreviousWord"));
}

}  // namespace
}  // namespace quillet
