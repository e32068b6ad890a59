// The earlier-input lookup on a seeded database: which records the query selects, the language
// policy over them, the language detection, and the text each record contributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_language_recognition.h"
#include "platform/sim/sim_test.h"
#include "storage/database_manager.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

constexpr double kDay = 86400;
const Date kCutOff{1736154000};

struct Seed {
    std::string text;
    double daysBefore = 1;  // updatedAt, in days before the cut-off
    std::optional<std::string> typingContext = std::nullopt;
    std::string bundleIdentifier = "com.apple.TextEdit";
    std::optional<std::string> language = std::nullopt;
};

UserInputRecord recordOf(const Seed& seed, int index) {
    UserInputRecord record;
    record.id = "0190F7A2-0000-7000-8000-" + std::to_string(100000000000 + index);
    record.updatedAt = kCutOff.addingTimeInterval(-seed.daysBefore * kDay);
    record.createdAt = record.updatedAt;
    record.appBundleIdentifier = seed.bundleIdentifier;
    record.appProperties.bundleIdentifier = seed.bundleIdentifier;
    record.typingContext = seed.typingContext;
    record.textUpToCursor = seed.text;
    record.textAfterCursor = "";
    record.textLanguage = seed.language;
    return record;
}

// The program's database under a fresh QUILLET_HOME, with a manual runtime for the settings.
class PreviousInputsTest : public ::testing::Test {
protected:
    void seed(const std::vector<Seed>& seeds) {
        manager->databaseQueue().write([&](Database& db) {
            for (const Seed& s : seeds) insertRecord(db, recordOf(s, next++));
        });
    }

    UserInputRecord::PreviousInputs fetch(std::int64_t limit, const std::optional<std::string>& bundleIdentifier,
                                          const std::optional<std::string>& typingContext,
                                          const std::optional<std::string>& currentText = std::nullopt) {
        return manager->databaseQueue().read([&](Database& db) {
            return UserInputRecord::fetchPreviousInputs(db, kCutOff, limit, bundleIdentifier, typingContext,
                                                        currentText);
        });
    }

    // The texts selected for a typing context, as a set: the query's order is tested apart.
    std::set<std::string> selected(const std::optional<std::string>& typingContext) {
        const auto result = fetch(100, std::nullopt, typingContext);
        return {result.texts.begin(), result.texts.end()};
    }

    ManualRuntime runtime;
    testing::StorageHome home;
    std::unique_ptr<DatabaseManager> manager = std::make_unique<DatabaseManager>();
    sim::SimLanguageRecognition recognition;
    int next = 0;
};

using Texts = std::set<std::string>;

TEST_F(PreviousInputsTest, AFilePathSelectsItsFolderAndBelowWithinTheDayWindow) {
    seed({
        {"same document", 1, "/Users/a/notes/plan.md"},
        {"sibling", 2, "/Users/a/notes/other.md"},
        {"subfolder", 3, "/Users/a/notes/sub/deep.md"},
        {"the folder itself", 4, "/Users/a/notes/"},
        {"29 days old", 29, "/Users/a/notes/old.md"},
        {"exactly 30 days old", 30, "/Users/a/notes/older.md"},
        {"31 days old", 31, "/Users/a/notes/oldest.md"},
        {"the upper bound", 1, "/Users/a/notes0"},
        {"a longer name", 1, "/Users/a/notesX/a.md"},
        {"the parent", 1, "/Users/a/note.md"},
        {"a web page", 1, "example.com"},
        {"no context", 1, std::nullopt},
        {"at the cut-off", 0, "/Users/a/notes/plan.md"},
        {"after the cut-off", -1, "/Users/a/notes/plan.md"},
    });
    EXPECT_EQ(selected("/Users/a/notes/plan.md"),
              (Texts{"same document", "sibling", "subfolder", "the folder itself", "29 days old"}));
}

TEST_F(PreviousInputsTest, ALoneSlashAndAFileURLFolderAreFolderRanges) {
    seed({
        {"root", 1, "/"},
        {"a path", 1, "/Users/b/x.txt"},
        {"a file URL", 1, "file:///Users/a/b.txt"},
        {"a file URL below", 1, "file:///Users/a/c/d.txt"},
        {"a file URL beside", 1, "file:///Users/ab.txt"},
        {"a web page", 1, "example.com"},
        {"an old path", 40, "/Users/b/old.txt"},
    });
    EXPECT_EQ(selected("/"), (Texts{"root", "a path"}));
    EXPECT_EQ(selected("file:///Users/a/"), (Texts{"a file URL", "a file URL below"}));
}

TEST_F(PreviousInputsTest, AnyOtherContextIsMatchedExactlyWithoutADayWindow) {
    seed({
        {"same context", 1, "com.apple.mail.compose-7"},
        {"same context, long ago", 400, "com.apple.mail.compose-7"},
        {"a longer context", 1, "com.apple.mail.compose-77"},
        {"a path", 1, "/com.apple.mail.compose-7"},
        {"a page", 1, "example.com"},
        {"a page below", 1, "example.com/a"},
    });
    EXPECT_EQ(selected("com.apple.mail.compose-7"), (Texts{"same context", "same context, long ago"}));
    EXPECT_EQ(selected("example.com"), (Texts{"a page"}));
}

TEST_F(PreviousInputsTest, TheDayWindowSetting) {
    seed({
        {"1 day", 1, "/Users/a/notes/a.md"},
        {"29 days", 29, "/Users/a/notes/b.md"},
        {"31 days", 31, "/Users/a/notes/c.md"},
        {"20 years", 7300, "/Users/a/notes/d.md"},
    });
    struct Case {
        std::int64_t days;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {30, {"1 day", "29 days"}},
        {2, {"1 day"}},
        {1, {}},
        {0, {"1 day", "29 days", "31 days", "20 years"}},
        {-1, {"1 day", "29 days", "31 days", "20 years"}},
        {std::numeric_limits<std::int64_t>::max(), {"1 day", "29 days", "31 days", "20 years"}},
    };
    for (const Case& c : cases) {
        const testing::ScopedSetting<std::int64_t> days(UserInputRecord::previousInputLookbackDays(), c.days);
        EXPECT_EQ(selected("/Users/a/notes/a.md"), c.expected) << c.days;
    }
}

TEST_F(PreviousInputsTest, NewestFirstUpToTheLimitOfTheApplication) {
    seed({
        {"mail, 3 days", 3, std::nullopt, "com.apple.mail"},
        {"notes, 1 day", 1, std::nullopt, "com.apple.Notes"},
        {"mail, 1 day", 1.5, std::nullopt, "com.apple.mail"},
        {"mail, 2 days", 2, "/Users/a/x.md", "com.apple.mail"},
    });
    EXPECT_EQ(fetch(10, "com.apple.mail", std::nullopt).texts,
              (std::vector<std::string>{"mail, 1 day", "mail, 2 days", "mail, 3 days"}));
    EXPECT_EQ(fetch(2, "com.apple.mail", std::nullopt).texts,
              (std::vector<std::string>{"mail, 1 day", "mail, 2 days"}));
    // Neither an application nor a context: the cut-off and the limit only.
    EXPECT_EQ(fetch(3, std::nullopt, std::nullopt).texts,
              (std::vector<std::string>{"notes, 1 day", "mail, 1 day", "mail, 2 days"}));
    EXPECT_EQ(fetch(10, "com.apple.mail", "/Users/a/y.md").texts, (std::vector<std::string>{"mail, 2 days"}));
    const auto none = fetch(0, std::nullopt, std::nullopt);
    EXPECT_TRUE(none.texts.empty());
    EXPECT_TRUE(none.languageMatchedTexts.empty());
}

TEST_F(PreviousInputsTest, ANegativeLimitIsRefusedBeforeTheQueryAndDatabaseErrorsPassUnchanged) {
    testing::TempDir dir;
    Database empty((dir.path() / "empty.db").string());  // no user_inputs table
    EXPECT_THROW(UserInputRecord::fetchPreviousInputs(empty, kCutOff, -1, std::nullopt, std::nullopt, std::nullopt),
                 std::invalid_argument);
    EXPECT_THROW(UserInputRecord::fetchPreviousInputs(empty, kCutOff, 5, std::nullopt, std::nullopt, std::nullopt),
                 DatabaseError);
}

TEST_F(PreviousInputsTest, ThePolicyDecidesWhereRecordsOfAnotherFrequentLanguageCount) {
    seed({
        {"en 1", 1, std::nullopt, "com.apple.mail", "en"},
        {"de 1", 2, std::nullopt, "com.apple.mail", "de"},
        {"en 2", 3, std::nullopt, "com.apple.mail", "en"},
        {"fr 1", 4, std::nullopt, "com.apple.mail", "fr"},
        {"de 2", 5, std::nullopt, "com.apple.mail", "de"},
        {"en 3", 6, std::nullopt, "com.apple.mail", "en"},
        {"none", 7, std::nullopt, "com.apple.mail", std::nullopt},
        {"de 3", 8, std::nullopt, "com.apple.mail", "de"},
        {"en 4", 9, std::nullopt, "com.apple.mail", "en"},
    });
    const std::vector<std::string> all = {"en 1", "de 1", "en 2", "fr 1", "de 2", "en 3", "none", "de 3", "en 4"};
    const std::vector<std::string> english = {"en 1", "en 2", "fr 1", "en 3", "none", "en 4"};
    struct Case {
        PILP policy;
        std::vector<std::string> texts;
        std::vector<std::string> matched;
        std::optional<std::string> language;
    };
    const std::vector<Case> cases = {
        {PILP::off, all, all, std::nullopt},
        {PILP::longestOnly, all, english, "en"},
        {PILP::allSlots, english, english, "en"},
    };
    for (const Case& c : cases) {
        const testing::ScopedSetting<PILP> policy(UserInputRecord::previousInputLookup(), c.policy);
        const auto result = fetch(20, "com.apple.mail", std::nullopt);
        EXPECT_EQ(result.texts, c.texts) << rawValue(c.policy);
        EXPECT_EQ(result.languageMatchedTexts, (std::unordered_set<std::string>(c.matched.begin(), c.matched.end())))
            << rawValue(c.policy);
        EXPECT_EQ(result.language, c.language) << rawValue(c.policy);
    }
    // With the policy off, nothing is detected.
    EXPECT_TRUE(recognition.recognized().empty());
}

TEST_F(PreviousInputsTest, TheCurrentTextsLanguageComesFirstThenTheContextsThenAllRecords) {
    const std::string german = "Wir sehen uns morgen Nachmittag in der Bibliothek, um das Projekt zu besprechen.";
    seed({
        {"de here 1", 1, "/Users/a/n/a.md", "com.apple.TextEdit", "de"},
        {"de here 2", 2, "/Users/a/n/a.md", "com.apple.TextEdit", "de"},
        {"de here 3", 3, "/Users/a/n/a.md", "com.apple.TextEdit", "de"},
        {"en beside 1", 4, "/Users/a/n/b.md", "com.apple.TextEdit", "en"},
        {"en beside 2", 5, "/Users/a/n/b.md", "com.apple.TextEdit", "en"},
        {"en beside 3", 6, "/Users/a/n/b.md", "com.apple.TextEdit", "en"},
        {"en beside 4", 7, "/Users/a/n/b.md", "com.apple.TextEdit", "en"},
        {"fr beside", 8, "/Users/a/n/c.md", "com.apple.TextEdit", "fr"},
    });
    const testing::ScopedSetting<PILP> policy(UserInputRecord::previousInputLookup(), PILP::allSlots);
    // German typed now, found by CLD2.
    EXPECT_EQ(fetch(20, std::nullopt, "/Users/a/n/c.md", german).language, "de");
    // No current language: the exact context's majority, though the folder was read.
    EXPECT_EQ(fetch(20, std::nullopt, "/Users/a/n/a.md", "short").language, "de");
    // The context's own records settle nothing: the majority of all.
    const auto all = fetch(20, std::nullopt, "/Users/a/n/c.md");
    EXPECT_EQ(all.language, "en");
    EXPECT_EQ(all.texts,
              (std::vector<std::string>{"en beside 1", "en beside 2", "en beside 3", "en beside 4", "fr beside"}));
}

TEST_F(PreviousInputsTest, ADocumentGetsItsFoldersInputsAndAPageItsOwnInTheLanguageTyped) {
    const std::string germanNote = "Am Montag fahren wir mit dem Zug nach Hamburg und besuchen das Museum am Hafen.";
    const std::string germanList = "Für die Reise brauchen wir noch warme Jacken, Regenschirme und genug Proviant.";
    const std::string germanHotel = "Das Hotel liegt direkt am Wasser, das Frühstück ist ab sieben Uhr geöffnet.";
    const std::string englishNote = "On Monday we take the train to Hamburg and visit the museum by the harbour.";
    const std::string englishList = "For the trip we still need warm jackets, umbrellas and plenty of snacks.";
    const std::string englishHotel = "The hotel is right on the water and breakfast is served from seven.";
    seed({
        {germanNote, 1, "/Users/a/trip/monday.md", "com.apple.TextEdit", "de"},
        {englishNote, 2, "/Users/a/trip/monday-en.md", "com.apple.TextEdit", "en"},
        {germanList, 3, "/Users/a/trip/packing/list.md", "com.apple.TextEdit", "de"},
        {englishList, 4, "/Users/a/trip/packing/list-en.md", "com.apple.TextEdit", "en"},
        {germanHotel, 5, "/Users/a/trip/hotel.md", "com.apple.TextEdit", "de"},
        {englishHotel, 6, "/Users/a/trip/hotel-en.md", "com.apple.TextEdit", "en"},
        {"Quarterly figures for the board.", 1, "/Users/a/work/q3.md", "com.apple.TextEdit", "en"},
        {englishNote + " Tickets are booked.", 1, "example.com", "com.google.Chrome", "en"},
        {englishList + " Order by Friday.", 2, "example.com", "com.google.Chrome", "en"},
        {englishHotel + " Check-in at three.", 3, "example.com", "com.google.Chrome", "en"},
        {germanNote + " Karten sind gebucht.", 4, "example.com", "com.google.Chrome", "de"},
        {germanList, 5, "example.org", "com.google.Chrome", "de"},
    });
    const testing::ScopedSetting<PILP> policy(UserInputRecord::previousInputLookup(), PILP::allSlots);

    const auto document = fetch(
        50, std::nullopt, "/Users/a/trip/tuesday.md",
        "Am Dienstag wollen wir früh aufstehen und mit dem Fahrrad an der Elbe entlang bis nach Blankenese fahren.");
    EXPECT_EQ(document.language, "de");
    EXPECT_EQ(document.texts, (std::vector<std::string>{germanNote, germanList, germanHotel}));

    const auto page =
        fetch(50, std::nullopt, "example.com",
              "Thanks for the reminder, I will bring the tickets and meet you at the station at eight o'clock.");
    EXPECT_EQ(page.language, "en");
    EXPECT_EQ(page.texts.size(), 4u);  // no other language is frequent on the page
    EXPECT_EQ(page.languageMatchedTexts.size(), 4u);

    // What the prompt then receives of the document's inputs: the longest older one and the
    // most recent one of the list's end.
    const PreviousInputCounts counts{10, 1, 1};
    EXPECT_EQ(UserInputRecord::selectPromptInputs(document.texts, std::nullopt, std::nullopt, counts),
              (std::vector<std::string>{germanNote, germanHotel}));
}

// Records that carry only a language, for the pure functions.
std::vector<UserInputRecord> recordsIn(const std::vector<std::optional<std::string>>& languages) {
    std::vector<UserInputRecord> records;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        records.push_back(
            recordOf({"text " + std::to_string(i), 1, std::nullopt, "app", languages[i]}, static_cast<int>(i)));
    }
    return records;
}

std::vector<std::string> textsOf(const std::vector<UserInputRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& r : records) texts.push_back(r.textUpToCursor);
    return texts;
}

TEST(PreviousInputLanguage, MajorityNeedsThreeRecordsAndTiesGoToTheFirstCode) {
    using L = std::vector<std::optional<std::string>>;
    struct Case {
        L languages;
        std::optional<std::string> majority;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"en", "en", "de", "de"}, std::nullopt},
        {{"en", "de", "en", "de", "en", "de"}, "de"},
        {{"en", "en", "en", "de", "de"}, "en"},
        {{"fr", std::nullopt, std::nullopt, std::nullopt, "fr", "fr"}, "fr"},
        {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {{"en", "en", "de", "de", "de", "fr", "fr", "fr", "fr"}, "fr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserInputRecord::majorityLanguage(recordsIn(c.languages)), c.majority)
            << ::testing::PrintToString(c.languages);
    }
}

TEST(PreviousInputLanguage, TheFilterDropsOnlyOtherFrequentLanguagesAndNeverLeavesFewerThanTwo) {
    using L = std::vector<std::optional<std::string>>;
    // 5 en, 4 de and 1 fr.
    const L mix = {"en", "de", "en", "de", "fr", "en", "de", "en", "de", "en"};
    struct Case {
        L languages;
        std::optional<std::string> language;
        std::vector<int> kept;  // indexes
    };
    const std::vector<Case> cases = {
        {mix, "en", {0, 2, 4, 5, 7, 9}},
        {mix, "fr", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // fr alone is fewer than 2
        {mix, "de", {1, 3, 4, 6, 8}},
        {mix, "ja", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // only the rare fr would stay: fewer than 2
        {mix, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{"de"}, "en", {0}},
        {{"de", "de", std::nullopt, "de", "en"}, "en", {2, 4}},
        {{"de", "de", "fr", "en"}, "en", {0, 1, 2, 3}},  // no other language is frequent
    };
    for (const Case& c : cases) {
        const auto records = recordsIn(c.languages);
        std::vector<std::string> expected;
        for (int i : c.kept) expected.push_back(records[static_cast<std::size_t>(i)].textUpToCursor);
        EXPECT_EQ(textsOf(UserInputRecord::filterByLanguage(records, c.language)), expected)
            << ::testing::PrintToString(c.languages) << " " << c.language.value_or("none");
    }
}

// The simulated system scripts the recogniser's answers; other texts get CLD2's.
class PreviousInputDetection : public sim::SimTest {
protected:
    sim::SimLanguageRecognition& recognition = sim.system().languageRecognition();
};

TEST_F(PreviousInputDetection, ThirtyCharactersAndANinetyPercentHypothesis) {
    const std::string twentyNine(29, 'a');
    const std::string thirty(30, 'a');
    // Characters, not bytes: 30 accented letters are 60 bytes, 29 of them too few.
    const std::string accented29 = [] {
        std::string s;
        for (int i = 0; i < 29; ++i) s += "e\u0301";
        return s;
    }();
    recognition.scriptHypotheses(twentyNine, {{"en", 1.0}});
    recognition.scriptHypotheses(accented29, {{"fr", 1.0}});
    recognition.scriptHypotheses(thirty, {{"en", 0.9}, {"de", 0.1}});
    const std::string unsure(31, 'b');
    recognition.scriptHypotheses(unsure, {{"en", 0.8999}});
    const std::string unknown(32, 'c');
    recognition.scriptHypotheses(unknown, {});

    EXPECT_EQ(UserInputRecord::detectTextLanguage(twentyNine), std::nullopt);
    EXPECT_EQ(UserInputRecord::detectTextLanguage(accented29), std::nullopt);
    EXPECT_TRUE(recognition.recognized().empty());
    EXPECT_EQ(UserInputRecord::detectTextLanguage(thirty), "en");
    EXPECT_EQ(UserInputRecord::detectTextLanguage(unsure), std::nullopt);
    EXPECT_EQ(UserInputRecord::detectTextLanguage(unknown), std::nullopt);
}

TEST_F(PreviousInputDetection, OnlyTheFirst512CharactersAreRead) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "\u00E9";
    UserInputRecord::detectTextLanguage(text);
    ASSERT_EQ(recognition.recognized().size(), 1u);
    EXPECT_EQ(unicode::graphemeCount(recognition.recognized()[0]), 512u);
}

TEST_F(PreviousInputDetection, CLD2TellsEnglishAndGerman) {
    EXPECT_EQ(UserInputRecord::detectTextLanguage(
                  "Thanks for the notes on the draft, I will revise the second section before Thursday."),
              "en");
    EXPECT_EQ(UserInputRecord::detectTextLanguage(
                  "Vielen Dank für die Notizen zum Entwurf, ich überarbeite den zweiten Abschnitt bis Donnerstag."),
              "de");
    // A lone surrogate and a stray byte are repaired, not fatal.
    EXPECT_EQ(UserInputRecord::detectTextLanguage(
                  "\xED\xA0\x80Vielen Dank für die Notizen zum Entwurf,\x80 ich überarbeite den Abschnitt."),
              "de");
}

TEST(PreviousInputCombinedText, SeparatorsFromTheRawEdgesOfTheParts) {
    struct Case {
        std::string previous, next, separator;
    };
    const std::vector<Case> cases = {
        {"", "x", ""},
        {"x", "", ""},
        {"Hel", "lo", ""},
        {"line\n", "next", "\n"},
        {"line", "\nnext", "\n"},
        {"line\r\n", "next", "\n"},
        {"line\u2028", "next", "\n"},
        {"end\u0085", "next", "\n"},
        {"word ", "\nnext", "\n"},  // a line break wins over white space
        {"word ", "next", " "},
        {"word", "\tnext", " "},
        {"word\u00A0", "next", " "},
        {"word.", "Next", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserInputRecord::partSeparator(c.previous, c.next), c.separator) << c.previous << "|" << c.next;
    }
}

UserInputRecord parts(std::string before, std::optional<std::string> selection, std::optional<std::string> after,
                      std::string bundleIdentifier = "com.apple.TextEdit") {
    UserInputRecord record;
    record.appBundleIdentifier = std::move(bundleIdentifier);
    record.textUpToCursor = std::move(before);
    record.selectedText = std::move(selection);
    record.textAfterCursor = std::move(after);
    return record;
}

TEST(PreviousInputCombinedText, PartsAreTidiedThenJoined) {
    struct Case {
        UserInputRecord record;
        std::string combined;
    };
    const std::vector<Case> cases = {
        {parts("Hello ", std::nullopt, "world"), "Hello world"},
        {parts("Hel", std::nullopt, "lo"), "Hello"},
        {parts("First line\n", std::nullopt, "second"), "First line\nsecond"},
        {parts("Hello", std::nullopt, " world"), "Hello  world"},
        {parts("Dear ", "Charles", ", thanks"), "Dear Charles, thanks"},
        {parts("", "picked", std::nullopt), "picked"},
        {parts("Notes  \n\n\n\nmore  \n\n", std::nullopt, std::nullopt), "Notes\n\nmore"},
        // An empty part is skipped and is not the previous part: the edges of "Hello" and
        // "world" decide.
        {parts("Hello", " \n\t", "world"), "Helloworld"},
        {parts("  \n ", "\t", "\n\n"), ""},
        // Stored bytes that are not UTF-8 read as the platform reads them.
        {parts("caf\xC3", std::nullopt, std::nullopt), "caf\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.record.combinedText(), c.combined) << c.record.textUpToCursor;
}

TEST(PreviousInputCombinedText, TerminalRecordsGoThroughTheInstalledCleaner) {
    UserInputRecord::installTerminalTextCleaner(
        [](std::string_view bundleIdentifier, std::string_view text) -> std::optional<std::string> {
            if (bundleIdentifier != "com.apple.Terminal") return std::nullopt;
            std::string kept;
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = text.find('\n', start);
                const std::string_view line =
                    text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
                if (!line.starts_with("hint:")) kept.append(line).push_back('\n');
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
            return UserInputRecord::tidyLines(kept);
        });
    const std::string text = "$ make test  \nhint: press tab\n";
    EXPECT_EQ(parts(text, std::nullopt, std::nullopt, "com.apple.Terminal").combinedText(), "$ make test");
    EXPECT_EQ(parts(text, std::nullopt, std::nullopt).combinedText(), "$ make test\nhint: press tab");
    UserInputRecord::installTerminalTextCleaner(nullptr);
}

TEST(PreviousInputCombinedText, TextsWithoutAVisibleCharacterAreLeftOut) {
    struct Case {
        std::string text;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"", false}, {" \t\n\r\v\f", false}, {"\u00A0\u2003\u2028\u0085", false},
        {"a", true}, {"  .  ", true},        {"\u200B", true},  // a format character, not white space
    };
    for (const Case& c : cases) EXPECT_EQ(hasVisibleText(c.text), c.visible) << c.text;

    const std::vector<UserInputRecord> records = {parts("kept", std::nullopt, std::nullopt), parts(" ", "\n", "\t"),
                                                  parts("\u00A0", std::nullopt, std::nullopt),
                                                  parts("also", std::nullopt, " kept")};
    EXPECT_EQ(UserInputRecord::visibleCombinedTexts(records), (std::vector<std::string>{"kept", "also  kept"}));
}

TEST(PreviousInputPolicy, RawValues) {
    for (PILP policy : kAllPILPCases) EXPECT_EQ(pilpFromRawValue(rawValue(policy)), policy);
    EXPECT_EQ(rawValue(PILP::longestOnly), "longestOnly");
    EXPECT_EQ(pilpFromRawValue("allSlots"), PILP::allSlots);
    EXPECT_EQ(pilpFromRawValue("AllSlots"), std::nullopt);
    EXPECT_EQ(pilpFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace quillet
