/*
 * Tests the dictionaries in two settings. The first fixture puts the system's installed
 * dictionaries behind the shared NSSpellChecker and checks real English and German text, so it
 * needs en_US, en_GB and de_DE installed and no French. The second writes small dictionary pairs
 * to a temporary folder and collects the reports about unusable ones. The first shares its engines
 * between tests and switches English spelling through a flag, while the second starts with a fresh
 * object for each test.
 */
#include "platform/appkit/hunspell_dictionaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Debian's dictionaries, loaded once for the whole program: each takes tens of milliseconds.
std::atomic<bool> britishEnglish{false};

// The lambda reads the flag at each choice of dictionary, so a test can change the spelling
// without loading the engines again.
const std::shared_ptr<HunspellDictionaries>& debianDictionaries() {
    static const auto dictionaries = [] {
        HunspellDictionaries::Options options;
        options.prefersBritishEnglish = [] { return britishEnglish.load(); };
        return std::make_shared<HunspellDictionaries>(std::move(options));
    }();
    return dictionaries;
}

class HunspellDictionariesTest : public sim::SimTest {
protected:
    // The flag outlives the test, so it goes back to American for the next one.
    ~HunspellDictionariesTest() override { britishEnglish = false; }

    static NSSpellChecker& checker() { return NSSpellChecker::shared(); }

    // Gives the flagged ranges in UTF-16 units, and the language found, or "" when no orthography
    // came back.
    std::vector<NSRange> misspelled(const std::string& text, std::string* language = nullptr) {
        std::optional<NSOrthography> orthography;
        const NSRange whole{0, static_cast<std::int64_t>(unicode::utf16Length(text))};
        std::vector<NSRange> ranges;
        for (const auto& result : checker().checkString(text, whole, NSTextCheckingTypeSpelling, {}, 0, &orthography)) {
            ranges.push_back(result.range);
        }
        if (language != nullptr) *language = orthography ? orthography->dominantLanguage() : "";
        return ranges;
    }

    // The checker is new for each test, but the dictionaries behind it are the shared ones.
    const ScopedInstall<std::shared_ptr<SpellCheckerBackend>> hunspell_{
        &NSSpellChecker::install, std::make_shared<DictionarySpellChecker>(debianDictionaries())};
};

TEST_F(HunspellDictionariesTest, FlagsAMisspellingAndGuessesTheWord) {
    const std::string text = "See you tomorow";
    // "See you " takes 8 units and "tomorow" 7.
    EXPECT_THAT(misspelled(text), ElementsAre(NSRange{8, 7}));
    const auto guesses = checker().guesses({8, 7}, text, "en", 0);
    ASSERT_TRUE(guesses.has_value());
    EXPECT_THAT(*guesses, Contains("tomorrow"));
    EXPECT_EQ(checker().checkSpelling("tomorow", 0, "en", false, 0), (NSRange{0, 7}));
    // Right words are clean, contractions and numbers included.
    EXPECT_THAT(misspelled("I don't think the 42 cats saw it."), IsEmpty());
    // NSNotFound with length 0 means that nothing was found.
    EXPECT_EQ(checker().checkSpelling("tomorrow", 0, "en", false, 0), (NSRange{NSNotFound, 0}));
}

TEST_F(HunspellDictionariesTest, EnglishFollowsTheSpellingTarget) {
    // The flag is still false, so plain "en" means en_US and flags the British word, while "en_GB"
    // names its own dictionary.
    EXPECT_EQ(checker().checkSpelling("colour", 0, "en", false, 0), (NSRange{0, 6}));
    EXPECT_EQ(checker().checkSpelling("colour", 0, "en_GB", false, 0), (NSRange{NSNotFound, 0}));
    britishEnglish = true;
    EXPECT_EQ(checker().checkSpelling("colour", 0, "en", false, 0), (NSRange{NSNotFound, 0}));
    EXPECT_EQ(checker().checkSpelling("color", 0, "en", false, 0), (NSRange{0, 5}));
    // A region in the code wins over the flag, which is true here.
    EXPECT_EQ(checker().checkSpelling("color", 0, "en-US", false, 0), (NSRange{NSNotFound, 0}));
}

TEST_F(HunspellDictionariesTest, ChoosesADictionaryPerLanguage) {
    struct Case {
        std::string language;
        bool british;
        std::optional<std::string> dictionary;
    };
    // "en-AU" and "de-AT" have no dictionary of their own here and fall back to the expected ones.
    // French and Chinese find nothing, and the empty code stops before any lookup.
    const std::vector<Case> cases = {
        {"en", false, "en_US"},           {"en", true, "en_GB"},     {"en-GB", false, "en_GB"},
        {"en_US", true, "en_US"},         {"en-AU", true, "en_GB"},  {"de", false, "de_DE"},
        {"de-AT", false, "de_DE"},        {"de_DE", false, "de_DE"}, {"fr", false, std::nullopt},
        {"zh-Hans", false, std::nullopt}, {"", false, std::nullopt},
    };
    for (const Case& c : cases) {
        britishEnglish = c.british;
        EXPECT_EQ(debianDictionaries()->dictionaryFor(c.language), c.dictionary) << c.language << " " << c.british;
    }
    const auto languages = debianDictionaries()->languages();
    for (const char* code : {"de", "de_DE", "en", "en_GB", "en_US"}) EXPECT_THAT(languages, Contains(code));
}

TEST_F(HunspellDictionariesTest, ChecksGermanWithItsDictionaryAndLeavesFrenchUnchecked) {
    const std::string german =
        "Ich habe heute leider keine Zeit, weil ich morgen frueh in das grosse Hauss fahren muss.";
    std::string language;
    const auto germanFindings = misspelled(german, &language);
    EXPECT_EQ(language, "de");
    // find() counts bytes and NSRange counts UTF-16 units, hence the conversion, though the two
    // agree in this ASCII text.
    const NSRange hauss{static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(german, german.find("Hauss"))), 5};
    // Contains, not ElementsAre, because spellings such as "frueh" and "grosse" may be flagged as
    // well.
    EXPECT_THAT(germanFindings, Contains(hauss));
    EXPECT_THAT(germanFindings, Not(Contains(NSRange{4, 4})));  // "habe"
    const auto guesses = checker().guesses(hauss, german, language, 0);
    ASSERT_TRUE(guesses.has_value());
    EXPECT_THAT(*guesses, Contains("Haus"));

    const std::string french = "Je voudrais une tase de thé avec du lait, mais sans sucre, s'il vous plaît, merci.";
    // Empty because French has no dictionary, not because the words are right: "tase" is
    // misspelled.
    EXPECT_THAT(misspelled(french, &language), IsEmpty());
    EXPECT_EQ(language, "fr");
    // The range is "tase", after the 16 units of "Je voudrais une ". None says the word was not
    // checked, where an empty list would say there were no guesses.
    EXPECT_EQ(checker().guesses({16, 4}, french, language, 0), std::nullopt);
}

TEST_F(HunspellDictionariesTest, UndeterminedTextTakesThePreferredLanguage) {
    // No hypotheses leave the language undetermined, so the choice passes to the preferred
    // languages.
    sim.system().languageRecognition().scriptHypotheses("Hauss teh", {});
    sim.system().setPreferredLanguages({"fr-FR", "de-DE"});
    std::string language;
    // French has no dictionary, so German is next, and it flags both words.
    EXPECT_THAT(misspelled("Hauss teh", &language), ElementsAre(NSRange{0, 5}, NSRange{6, 3}));
    EXPECT_EQ(language, "und");
    // The answer holds dictionary codes, so "fr-FR" drops out and "de-DE" becomes "de_DE".
    EXPECT_EQ(checker().userPreferredLanguages(), (std::vector<std::string>{"de_DE"}));
    // None with a dictionary: American English.
    sim.system().setPreferredLanguages({"fr-FR"});
    // "color" passes in American English; "colour" starts at unit 6 and is flagged.
    EXPECT_EQ(checker().checkSpelling("color colour", 0, std::nullopt, false, 0), (NSRange{6, 6}));
}

// The fixture has already made the shared object, but its engine loads on first use, so the
// threads also compete for that load when this test runs alone.
TEST_F(HunspellDictionariesTest, OneEngineServesSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 20; ++i) {
                // An empty optional differs from both false and true, so a word left unchecked
                // counts as wrong too.
                if (debianDictionaries()->isCorrect("en_US", "tomorow") != false) ++wrong;
                if (debianDictionaries()->isCorrect("en_US", "tomorrow") != true) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The threads just count; the result is judged once they have all been joined.
    EXPECT_EQ(wrong.load(), 0);
}

// A folder of dictionaries made by the test.
class MadeDictionariesTest : public ::testing::Test {
protected:
    struct Report {
        std::filesystem::path file;
        std::string problem;
    };

    MadeDictionariesTest() { std::filesystem::create_directories(folder_); }
    ~MadeDictionariesTest() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }

    // Made on first use. The folder is listed at the first question and not again, so a test
    // writes its files before it asks anything.
    HunspellDictionaries& dictionaries() {
        if (!dictionaries_) {
            HunspellDictionaries::Options options;
            options.folder = folder_;
            options.onUnusableDictionary = [this](const std::filesystem::path& file, std::string_view problem) {
                // The problem arrives as a view, so it is copied to outlast the call.
                reports_.push_back({file, std::string(problem)});
            };
            dictionaries_ = std::make_unique<HunspellDictionaries>(std::move(options));
        }
        return *dictionaries_;
    }

    // The process id and the test's name keep tests running at the same time out of each other's
    // folders.
    const std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("quillet-hunspell-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<Report> reports_;
    std::unique_ptr<HunspellDictionaries> dictionaries_;
};

TEST_F(MadeDictionariesTest, WordsTravelInTheEncodingTheDictionaryDeclares) {
    // Latin-1 bytes: "café", "crème", "naïve".
    write("fr_FR.aff", "SET ISO8859-1\nTRY aeiouc\xE9\xE8\xEFrnmstv\n");
    // A \x escape takes in every hex digit after it, so the next letter must not be one: "\xE8me"
    // works because m is not a hex digit.
    write("fr_FR.dic", "3\ncaf\xE9\ncr\xE8me\nna\xEFve\n");
    ASSERT_EQ(dictionaries().dictionaryFor("fr"), "fr_FR");
    struct Case {
        std::string word;
        std::optional<bool> correct;
    };
    // The three outcomes are kept apart: true and false for words Latin-1 can hold, none for those
    // it cannot or that are not valid UTF-8.
    const std::vector<Case> cases = {
        {"caf\u00E9", true},
        {"cr\u00E8me", true},
        {"cafe", false},
        // Latin-1 cannot hold these: not checked rather than wrong.
        {"\u0142\u00F3d\u017A", std::nullopt},
        {"caf\u00E9\U0001F600", std::nullopt},
        {"caf\xC3", std::nullopt},  // ill-formed UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(dictionaries().isCorrect("fr_FR", c.word), c.correct) << c.word;
    const auto guesses = dictionaries().guesses("fr_FR", "cafe");
    ASSERT_TRUE(guesses.has_value());
    // Hunspell's guess is the single byte E9 at the end; it comes back here as two bytes of UTF-8.
    EXPECT_THAT(*guesses, Contains("caf\u00E9"));
    EXPECT_EQ(dictionaries().guesses("fr_FR", "\u0142\u00F3d\u017A"), std::nullopt);
    // A word that cannot be encoded is no fault of the dictionary, so nothing is reported.
    EXPECT_THAT(reports_, IsEmpty());
}

// The four dictionaries fail at different steps of the load: the word count, the trial words, the
// encoding and the readable files.
TEST_F(MadeDictionariesTest, AnUnusableDictionaryLeavesItsLanguageUncheckedAndIsReportedOnce) {
    write("xx_XX.aff", "SET UTF-8\n");
    write("xx_XX.dic", "not a count\nword\n");
    write("yy_YY.aff", "SET UTF-8\n");
    write("yy_YY.dic", "5\n");  // a count and no entries
    write("zz_ZZ.aff", "SET NO-SUCH-ENCODING\n");
    write("zz_ZZ.dic", "1\nword\n");
    write("ww_WW.aff", "SET UTF-8\n");
    write("ww_WW.dic", "1\nword\n");
    // This call also fixes the listing, so ww_WW still counts as present after its word list is
    // removed and fails at the load instead.
    EXPECT_THAT(dictionaries().languages(), Contains("ww_WW"));
    std::filesystem::remove(folder_ / "ww_WW.dic");  // gone after it was listed

    for (const std::string name : {"xx_XX", "yy_YY", "zz_ZZ", "ww_WW"}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // "xx" has no region and no dictionary named just "xx", so it reaches xx_XX through
            // the search by prefix.
            EXPECT_EQ(dictionaries().dictionaryFor(name.substr(0, 2)), std::nullopt) << name;
            EXPECT_EQ(dictionaries().isCorrect(name, "word"), std::nullopt) << name;
            EXPECT_EQ(dictionaries().guesses(name, "word"), std::nullopt) << name;
        }
    }
    // Twenty-four calls give four reports: the first for a name loads and reports, and the rest
    // find the remembered failure.
    ASSERT_EQ(reports_.size(), 4u);
    EXPECT_EQ(reports_[0].file, folder_ / "xx_XX.dic");
    EXPECT_EQ(reports_[1].file, folder_ / "yy_YY.dic");
    EXPECT_EQ(reports_[2].file, folder_ / "zz_ZZ.aff");
    EXPECT_EQ(reports_[3].file, folder_ / "ww_WW.dic");
    for (const Report& report : reports_) EXPECT_FALSE(report.problem.empty());
}

TEST_F(MadeDictionariesTest, AMissingDictionaryOfEnglishOrGermanIsReportedOnce) {
    write("only_affix.aff", "SET UTF-8\n");
    write("de_DE.aff", "SET UTF-8\n");
    // Neither affix file has a word list beside it, so neither is listed.
    EXPECT_THAT(dictionaries().languages(), IsEmpty());
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const char* language : {"en", "de", "fr", "en-AU"}) {
            EXPECT_EQ(dictionaries().dictionaryFor(language), std::nullopt) << language;
        }
    }
    // Asking by a name that is not listed returns none and adds no report.
    EXPECT_EQ(dictionaries().isCorrect("en_US", "teh"), std::nullopt);
    // Languages nobody installs a dictionary for here, French or Australian English, say nothing.
    ASSERT_EQ(reports_.size(), 3u);
    // The first "en" tries en_US and then en_GB and reports both, so "en-AU" and the second round
    // add nothing.
    EXPECT_EQ(reports_[0].file, folder_ / "en_US.dic");
    EXPECT_EQ(reports_[1].file, folder_ / "en_GB.dic");
    // The affix file is there, so the report names the missing word list.
    EXPECT_EQ(reports_[2].file, folder_ / "de_DE.dic");
}

TEST_F(MadeDictionariesTest, EnglishFallsBackToTheOtherSpellingWhenOneIsMissing) {
    write("en_GB.aff", "SET UTF-8\n");
    write("en_GB.dic", "1\ncolour\n");
    // American comes first by default; en_US is reported missing and en_GB takes its place.
    EXPECT_EQ(dictionaries().dictionaryFor("en"), "en_GB");
    EXPECT_EQ(dictionaries().isCorrect("en_GB", "colour"), true);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].file, folder_ / "en_US.dic");
}

}  // namespace
}  // namespace quillet
