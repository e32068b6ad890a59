// Accepting on the simulated desktop: keys typed one by one through the real update cycle, the
// accept shortcuts pressed on the simulated keyboard, and the field read back after the
// insertions have landed. Whatever moved between the display and the press, the field never
// holds the typed part of a suggestion twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "completion/acceptance/accept_desktop_test_support.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "prompt/emoji/emoji_completion_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::bytesOf;

// One step of a row: keys typed, a caret move or an accept pressed; by default the cycle and
// the insertions settle before the next step.
struct Step {
    enum class Kind { type, whole, nextWord, caretLeft, lineStart, selectLeft };
    Kind kind;
    std::string keys{};
    bool settles = true;
};
Step typed(std::string keys) { return {Step::Kind::type, std::move(keys)}; }
// The next step is taken before this one's notifications and cycle have run: the accept
// meets a field that moved on since the display.
Step unsettled(Step step) {
    step.settles = false;
    return step;
}
Step typedUnsettled(std::string keys) { return unsettled(typed(std::move(keys))); }
const Step whole{Step::Kind::whole};
const Step nextWord{Step::Kind::nextWord};
const Step caretLeft{Step::Kind::caretLeft};
const Step lineStart{Step::Kind::lineStart};    // Command-Left
const Step selectLeft{Step::Kind::selectLeft};  // Shift-Left

struct Row {
    const char* name;
    std::string fieldText;  // before the hand-over
    std::string firstKey;   // the hand-over's edit
    std::vector<std::string> suggestedLines;
    std::vector<Step> steps;
    std::string expected;  // the field once every insertion has landed
    // The editor applies the keys that reach it this late.
    Duration applyDelay{};
    // How long after an unsettled step the next one is taken (at once when zero).
    Duration pressInterval{};
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<Row> duplicatedPrefixRows() {
    const std::string thumbs = "\U0001F44D\U0001F3FD";  // thumbs up, medium skin tone
    const std::string acute = "\u0301";
    return {
        {"typed exa after example was shown for ex",
         "See the",
         " ",
         {"See the example"},
         {typed("ex"), typedUnsettled("a"), whole},
         "See the example"},
        {"whole accept right after the display",
         "See the",
         " ",
         {"See the example"},
         {typed("ex"), whole},
         "See the example"},
        {"whole accept after two more typed characters",
         "See the",
         " ",
         {"See the example"},
         {typed("ex"), typed("am"), whole},
         "See the example"},
        {"whole accept after typing all of it",
         "See the",
         " ",
         {"See the example"},
         {typed("exampl"), typedUnsettled("e"), whole},
         "See the example"},
        {"next word, the next word's start typed, next word",
         "Read",
         " ",
         {"Read the second section"},
         {typed("the"), nextWord, typed(" se"), nextWord},
         "Read the second section"},
        {"caret moved back one character",
         "See the",
         " ",
         {"See the example"},
         {typed("exa"), unsettled(caretLeft), whole},
         "See the exa"},
        {"caret moved to the line's start",
         "See the",
         " ",
         {"See the example"},
         {typed("exa"), unsettled(lineStart), whole},
         "See the exa"},
        {"a selection",
         "See the",
         " ",
         {"See the example"},
         {typed("exa"), unsettled(selectLeft), unsettled(selectLeft), whole},
         "See the exa"},
        {"CR LF text area", "Dear Sam,\r\n", "e", {"example"}, {typed("xa"), whole}, "Dear Sam,\r\nexample"},
        {"CR LF text area, next words",
         "Dear Sam,\r\n",
         "e",
         {"exactly so, thanks"},
         // The comma is a word of its own.
         {typed("xa"), nextWord, nextWord, nextWord, nextWord},
         "Dear Sam,\r\nexactly so, thanks"},
        {"CR LF text area, a suggestion with a line break taken word by word",
         "Dear Sam,\r\n",
         "e",
         {"exactly so.\nBest wishes"},
         {typed("xa"), nextWord, nextWord, nextWord, whole},
         "Dear Sam,\r\nexactly so.\nBest wishes"},
        {"two quick next-word accepts land in order",
         "Read",
         " ",
         {"Read the second section"},
         {unsettled(nextWord), nextWord},
         "Read the second"},
        {"a field that stores cafe and a combining acute",
         "Un cafe" + acute,
         " ",
         {"Un cafe" + acute + " noir"},
         {typed("n"), whole},
         "Un cafe" + acute + " noir"},
        {"a suggestion beginning with a combining acute",
         "Un caf",
         "e",
         {"Un cafe" + acute + " noir, merci"},
         {nextWord, nextWord, whole},
         "Un cafe" + acute + " noir, merci"},
        {"next words over a letter with a combining acute",
         "Un",
         " ",
         {"Un cafe" + acute + " noir, merci"},
         {typed("caf"), nextWord, nextWord, whole},
         "Un cafe" + acute + " noir, merci"},
        {"an emoji before the typed word",
         thumbs + " ",
         "e",
         {thumbs + " example"},
         {typed("xa"), whole},
         thumbs + " example"},
        {"next words through an emoji",
         "That was",
         " ",
         {"That was great " + thumbs + " job"},
         {nextWord, nextWord, nextWord},
         "That was great " + thumbs + " job"},
        {"CR LF text area, a suggestion that begins with a CR LF break, word by word",
         "Dear Sam,\r\n",
         "e",
         {"exactly so.\r\nBest wishes"},
         {typed("xactly so."), nextWord, nextWord},
         "Dear Sam,\r\nexactly so.\r\nBest wishes"},
        {"CR LF text area, a suggestion that begins with a CR LF break, whole",
         "Dear Sam,\r\n",
         "e",
         {"exactly so.\r\nBest wishes"},
         {typed("xactly so."), whole},
         "Dear Sam,\r\nexactly so.\r\nBest wishes"},
        {"CR LF text area, a suggestion that begins with a CR LF break, a next word then whole",
         "Dear Sam,\r\n",
         "e",
         {"exactly so.\r\nBest wishes"},
         {typed("xactly so."), nextWord, whole},
         "Dear Sam,\r\nexactly so.\r\nBest wishes"},
        {"CR LF text area, a CR LF break after the first word, word by word",
         "Dear Sam,\r\n",
         "e",
         {"exactly\r\nBest wishes"},
         {typed("xa"), nextWord, nextWord, nextWord},
         "Dear Sam,\r\nexactly\r\nBest wishes"},
        {"CR LF text area, a CR LF break after the first word, whole",
         "Dear Sam,\r\n",
         "e",
         {"exactly\r\nBest wishes"},
         {typed("xa"), whole},
         "Dear Sam,\r\nexactly\r\nBest wishes"},
        {"CR LF text area, a CR LF break after the first word, next words then whole",
         "Dear Sam,\r\n",
         "e",
         {"exactly\r\nBest wishes"},
         {typed("xa"), nextWord, nextWord, whole},
         "Dear Sam,\r\nexactly\r\nBest wishes"},
        // A continuation, then presses that come before the field shows the continued word.
        {"a slow editor, the rest taken by next words, then a next word",
         "Read",
         " ",
         {"Read the second section"},
         {typed("the"), nextWord, unsettled(nextWord), unsettled(nextWord)},
         "Read the second section",
         150ms,
         100ms},
        {"a slow editor, a continuation, then whole",
         "Read",
         " ",
         {"Read the second section now"},
         {typed("the"), nextWord, unsettled(nextWord), unsettled(whole)},
         "Read the second section",
         150ms,
         100ms},
        {"a slow editor, the rest taken by next words, then whole",
         "Read",
         " ",
         {"Read the second section"},
         {typed("the"), nextWord, unsettled(nextWord), unsettled(whole)},
         "Read the second section",
         150ms,
         100ms},
        {"a slow editor, a whole accept ends the session, then a next word",
         "Read",
         " ",
         {"Read the second section now"},
         {typed("the"), nextWord, unsettled(whole), unsettled(nextWord)},
         "Read the second section now",
         150ms,
         100ms},
        // The person's own keys still on their way to a slow editor when the accept reads it.
        {"a slow editor, the suggestion's start typed quickly, then whole",
         "Read",
         " ",
         {"Read the second section"},
         {typed("the"), typedUnsettled(" "), typedUnsettled("s"), typedUnsettled("e"), typedUnsettled("c"),
          unsettled(whole)},
         "Read the sec",
         150ms,
         100ms},
        {"a slow editor, a caret move between next words",
         "Read",
         " ",
         {"Read the second section now"},
         {typed("the"), unsettled(nextWord), unsettled(nextWord), unsettled(caretLeft), unsettled(nextWord)},
         "Read the second section",
         150ms,
         100ms},
    };
}

class DuplicatedPrefix : public testing::AcceptDesktopTest, public ::testing::WithParamInterface<Row> {
protected:
    void take(const Step& step) {
        sim::SimDesktop::Keyboard& keyboard = sim.desktop().keyboard();
        switch (step.kind) {
            case Step::Kind::type:
                keyboard.type(step.keys);
                break;
            case Step::Kind::whole:
                keyboard.press(kAcceptKey);
                break;
            case Step::Kind::nextWord:
                keyboard.press(kVK_Tab);
                break;
            case Step::Kind::caretLeft:
                keyboard.press(kVK_LeftArrow);
                break;
            case Step::Kind::lineStart:
                keyboard.press(kVK_LeftArrow, ModifierFlags::command);
                break;
            case Step::Kind::selectLeft:
                keyboard.press(kVK_LeftArrow, ModifierFlags::shift);
                break;
        }
        if (step.settles) settle();
    }
};

TEST_P(DuplicatedPrefix, TheFieldNeverHoldsTheTypedPartTwice) {
    ASSERT_TRUE(manager);
    const Row& row = GetParam();
    script(row.suggestedLines);
    openField(row.fieldText, row.firstKey, row.applyDelay);
    for (const Step& step : row.steps) {
        // Typed keys settle one by one, as a person types them.
        if (step.kind == Step::Kind::type && step.settles) {
            typeKeys(step.keys);
        } else {
            take(step);
            if (!step.settles) runtime.advance(row.pressInterval);
        }
    }
    settle();
    EXPECT_EQ(fieldText(), row.expected);
}

std::string rowName(const ::testing::TestParamInfo<Row>& row) {
    std::string name;
    for (const char c : std::string(row.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(AcceptDesktop, DuplicatedPrefix, ::testing::ValuesIn(duplicatedPrefixRows()), rowName);

// Runs of next-word and whole accepts at a pace against an editor that applies keys late, from
// the shown suggestion and from a next word that has landed (the session's rest shown): the
// field always holds a beginning of the suggested line (a press with nothing left to accept
// reaches the editor as its own key), and once it has settled the rest is offered, once.
class AcceptPace : public testing::AcceptDesktopTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(AcceptPace, NoRunOfAcceptsTypesTheSuggestionTwice) {
    ASSERT_TRUE(manager);
    const auto [pressMs, applyMs] = GetParam();
    const std::string line = "Read the second section of the report";
    script({line});
    for (const bool afterANextWord : {false, true}) {
        const int count = afterANextWord ? 2 : 3;
        for (int run = 0; run < (1 << count); ++run) {
            std::string presses = afterANextWord ? "N," : "";
            for (int i = 0; i < count; ++i) presses += (run >> i) & 1 ? 'W' : 'N';
            SCOPED_TRACE(presses);  // N a next word, W the whole suggestion; the comma settles
            openField("Read", " ", std::chrono::milliseconds(applyMs));
            typeKeys("the");
            ASSERT_EQ(shown(), " second section of the report");
            for (const char press : presses) {
                if (press == ',') {
                    settle();
                    continue;
                }
                sim.desktop().keyboard().press(press == 'W' ? kAcceptKey : kVK_Tab);
                runtime.advance(std::chrono::milliseconds(pressMs));
            }
            settle();
            settle();
            std::string accepted = fieldText();
            const std::size_t length = accepted.size();
            std::erase_if(accepted, [](char c) { return c == '\t' || c == '`'; });
            EXPECT_TRUE(line.starts_with(accepted)) << "the field holds " << ::testing::PrintToString(fieldText());
            EXPECT_GT(accepted.size(), std::string("Read the").size()) << "the first press takes the suggestion";
            if (accepted.size() == length && accepted != line) {
                acceptWhole();
                EXPECT_EQ(fieldText(), line);
            }
            onActor([this] { manager->stop(); });
            settle();
        }
    }
}

std::string paceName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return "Presses" + std::to_string(std::get<0>(info.param)) + "msApart_Applied" +
           std::to_string(std::get<1>(info.param)) + "msLate";
}

INSTANTIATE_TEST_SUITE_P(AcceptDesktop, AcceptPace,
                         ::testing::Combine(::testing::Values(20, 100, 300), ::testing::Values(0, 150, 300)), paceName);

// The person's own keys mixed with the accepts at a pace, against an editor that applies keys
// late: characters typed along the suggestion, a diverging one, a backspace and a caret move.
// An accept either acts as it would on a settled field or takes nothing; the field never holds
// the typed part twice, nor text inserted where the caret was moved away from.
class AcceptPaceWithKeys : public testing::AcceptDesktopTest,
                           public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    struct Run {
        std::string presses;  // N a next word, W the whole suggestion, < Left, # Delete; others typed
        // Each accept taken as on a settled field (the first), or not at all.
        std::vector<std::string> outcomes;
    };

    // Each run from "Read the" with the rest of the line shown, its presses at the pace.
    void sweep(const std::vector<Run>& runs) {
        const auto [pressMs, applyMs] = GetParam();
        script({"Read the second section of the report"});
        for (const Run& run : runs) {
            SCOPED_TRACE(run.presses);
            openField("Read", " ", std::chrono::milliseconds(applyMs));
            typeKeys("the");
            ASSERT_EQ(shown(), " second section of the report");
            sim::SimDesktop::Keyboard& keyboard = sim.desktop().keyboard();
            for (const char press : run.presses) {
                switch (press) {
                    case 'N':
                        keyboard.press(kVK_Tab);
                        break;
                    case 'W':
                        keyboard.press(kAcceptKey);
                        break;
                    case '<':
                        keyboard.press(kVK_LeftArrow);
                        break;
                    case '#':
                        keyboard.press(kVK_Delete);
                        break;
                    default:
                        keyboard.type(std::string(1, press));
                        break;
                }
                runtime.advance(std::chrono::milliseconds(pressMs));
            }
            settle();
            settle();
            // A press that took nothing may reach the editor as its own key.
            std::string field = fieldText();
            std::erase_if(field, [](char c) { return c == '\t' || c == '`'; });
            EXPECT_THAT(run.outcomes, ::testing::Contains(field))
                << "the field holds " << ::testing::PrintToString(fieldText());
            // An editor that applies keys at once shows each of them to the next accept.
            if (applyMs == 0) {
                EXPECT_EQ(field, run.outcomes.front());
            }
            onActor([this] { manager->stop(); });
            settle();
        }
    }
};

// A few runs a case: each case stays short on a loaded machine.
TEST_P(AcceptPaceWithKeys, KeysTypedBeforeTheFirstAccept) {
    ASSERT_TRUE(manager);
    sweep({
        {" secW", {"Read the second section of the report", "Read the sec"}},
        {" secN", {"Read the second", "Read the sec"}},
        {" sxW", {"Read the sx"}},
    });
}

TEST_P(AcceptPaceWithKeys, ADeletionBeforeTheFirstAccept) {
    ASSERT_TRUE(manager);
    sweep({
        {" sec#W", {"Read the second section of the report", "Read the se"}},
        {" s#W", {"Read the second section of the report", "Read the "}},
    });
}

TEST_P(AcceptPaceWithKeys, KeysTypedBetweenNextWords) {
    ASSERT_TRUE(manager);
    sweep({
        {"N secN", {"Read the second section", "Read the second sec"}},
        {"NxN", {"Read the secondx"}},
    });
}

TEST_P(AcceptPaceWithKeys, ACaretMoveBetweenAccepts) {
    ASSERT_TRUE(manager);
    sweep({
        {"NN<N", {"Read the second section", "Read the second"}},
        {"N<W", {"Read the second"}},
    });
}

INSTANTIATE_TEST_SUITE_P(AcceptDesktop, AcceptPaceWithKeys,
                         ::testing::Combine(::testing::Values(20, 100, 300), ::testing::Values(0, 150, 300)), paceName);

class AcceptDesktop : public testing::AcceptDesktopTest {};

// Two lines that read the same up to the caret: what was suggested at one is never inserted at
// the other when the press comes before the field's report of the caret's move, and an open
// session's rest is not carried over to the other once the field has reported it.
TEST_F(AcceptDesktop, AnAcceptNeverLandsOnAnotherLineThatReadsTheSame) {
    ASSERT_TRUE(manager);
    // Suggestions for the second line only: the first line above it, "A", is all of the text
    // before its line.
    script([](const CursorAttributes& reading) -> DecodeJobResult {
        const std::string& line = reading.textUpToCursorSanitizedLastLine;
        if (reading.textUpToCursorSanitized.size() != line.size() + 2) return std::nullopt;
        return scriptedAnswer({"See the example text"}, line);
    });
    struct Case {
        const char* name;
        std::string text;          // the caret at the end of the fourth line after the last key
        std::string lastKey;       // the hand-over's edit
        bool continuesASession;    // a next word was taken at the second line before the move
        bool reportedBeforePress;  // the field reported the move before the press
    };
    for (const Case& c :
         {Case{"a whole accept", "A\nSee the\nA\nSee the ex", "a", false, false},
          Case{"a session's next word", "A\nSee the\nA\nSee the exampl", "e", true, false},
          Case{"a session's rest, the move reported", "A\nSee the\nA\nSee the exampl", "e", true, true}}) {
        SCOPED_TRACE(c.name);
        sim::SimElement& field = openField(c.text, c.lastKey);
        field.text()->select({9, 0});  // the end of "A\nSee the"
        settle();
        typeKeys(" exa");
        ASSERT_EQ(shown(), "mple text");
        if (c.continuesASession) {
            acceptNextWord();
            ASSERT_EQ(shown(), " text");
        }
        const std::string before = fieldText();
        field.text()->select({static_cast<std::int64_t>(unicode::utf16Length(before)), 0});
        if (c.reportedBeforePress) {
            settle();
            EXPECT_FALSE(sessionOf(*manager).insertion.openSession())
                << "the session's rest belongs to the second line";
        } else {
            sim.desktop().keyboard().press(c.continuesASession ? kVK_Tab : kAcceptKey);
            settle();
            EXPECT_EQ(fieldText(), before);
        }
        onActor([this] { manager->stop(); });
        settle();
    }
}

TEST_F(AcceptDesktop, TheOtherApplicationsFieldIsChangedOnlyByAccepts) {
    ASSERT_TRUE(manager);
    // The phrase model decodes: nothing scripted.
    sim::SimElement& field = openField("Dear Ann,", " ");
    const pid_t editor = field.app().pid();
    auto writesToEditor = [&] {
        int n = 0;
        for (const sim::SimDesktop::AXWrite& write : sim.desktop().writes()) n += write.pid == editor;
        return n;
    };
    typeKeys("Hello wor");
    const std::optional<std::string> suggestion = shown();
    ASSERT_TRUE(suggestion) << "the phrase model's continuation is on screen";
    ASSERT_FALSE(suggestion->empty());
    EXPECT_EQ(fieldText(), "Dear Ann, Hello wor");
    EXPECT_EQ(writesToEditor(), 0);
    EXPECT_TRUE(sim.desktop().postedEvents().empty());

    // Time passing with the suggestion on screen changes nothing either.
    runtime.advance(5s);
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "Dear Ann, Hello wor");
    EXPECT_EQ(writesToEditor(), 0);
    EXPECT_TRUE(sim.desktop().postedEvents().empty());

    acceptWhole();
    EXPECT_EQ(fieldText(), "Dear Ann, Hello wor" + *suggestion);
    const std::vector<sim::SimDesktop::PostedEvent> posted = sim.desktop().postedEvents();
    ASSERT_FALSE(posted.empty()) << "the accept typed the suggestion";
    for (const sim::SimDesktop::PostedEvent& event : posted) EXPECT_EQ(event.pid, editor);
}

TEST_F(AcceptDesktop, AnAcceptAfterTheIdleReleaseStillInsertsTheSuggestion) {
    ASSERT_TRUE(manager);
    script({"See the example"});
    openField("See the", " ");
    typeKeys("exa");
    ASSERT_EQ(shown(), "mple");
    // A quiet minute with the suggestion on screen frees the model.
    runtime.advance(61s);
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->hasGenerationManager() || manager->model) << "the idle release freed the model";
    EXPECT_EQ(shown(), "mple") << "the suggestion stays on screen";
    acceptWhole();
    EXPECT_EQ(fieldText(), "See the example");
}

// An emoji list after a shortcode being typed: each row's digit replaces the typed shortcode
// (not the space before it) with that row's emoji.
TEST_F(AcceptDesktop, AnEmojiRowReplacesTheTypedShortcode) {
    ASSERT_TRUE(manager);
    const std::string smile = "\U0001F604", smiley = "\U0001F603";
    script([&](const CursorAttributes& reading) -> DecodeJobResult {
        const std::string& line = reading.textUpToCursorSanitizedLastLine;
        Result result;
        result.userInputLastLine.assign(line.begin(), line.end());
        result.completionRequest.completionType =
            EmojiCompletionSupport::completionType(reading.textUpToCursorSanitized, true, kEditor, std::nullopt);
        if (result.completionRequest.completionType.isRegular()) return std::nullopt;
        for (const std::string& emoji : {smile, smiley}) {
            TZS text;
            text.tokens.push_back(TWP{1, Bytes(emoji.begin(), emoji.end()), -0.5, -0.5});
            result.completions.push_back({std::move(text)});
        }
        Result::Completion first = result.completions.front();
        return std::pair(std::move(result), std::move(first));
    });
    struct Case {
        int row;
        std::string expected;
    };
    for (const Case& c : {Case{0, "Hi " + smile}, Case{1, "Hi " + smiley}}) {
        SCOPED_TRACE(c.row);
        openField("Hi", " ");
        typeKeys(":smi");
        ASSERT_EQ(shown(), smile) << "the list is on screen";
        acceptListed(c.row);
        EXPECT_EQ(fieldText(), c.expected);
        onActor([this] { manager->stop(); });
        settle();
    }
}

// Corrections at accept: the mid-word probe runs on the phrase model over the simulated
// spelling checker, with a margin that lets its best candidate win.
class AcceptDesktopCorrection : public testing::AcceptDesktopTest {
protected:
    AcceptDesktopCorrection() {
        sim.system().spelling().setWords("en", {"i", "saw", "the", "cat"});
        AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    }
    ~AcceptDesktopCorrection() override { AutocorrectSettings::autocorrectScoreMargin().reset(); }

    // The suggestion " cat" after the typed line, shown beside its served correction of the
    // last word to "the": a display whose accept searches the completions and asks the probes.
    void suggestCatWithCorrection() {
        script([](const CursorAttributes& reading) -> DecodeJobResult {
            const std::string& line = reading.textUpToCursorSanitizedLastLine;
            if (line.size() < 3 || line.compare(line.size() - 3, 3, "teh") != 0) return std::nullopt;
            Result result;
            result.userInputLastLine.assign(line.begin(), line.end());
            TZS cat;
            cat.tokens.push_back(TWP{1, bytesOf(" cat"), -0.5, -0.5});
            result.completions.push_back({std::move(cat)});
            ACS::ACR correction;
            correction.originalWord = "teh";
            correction.correctedWord = "the";
            correction.backspaceCount = 3;
            correction.lineBeforeWord = bytesOf(line.substr(0, line.size() - 3));
            correction.correctedPrefix = "the";
            result.autocorrect = correction;
            Result::Completion first = result.completions.front();
            return std::pair(std::move(result), std::move(first));
        });
    }
};

TEST_F(AcceptDesktopCorrection, TheCorrectedWordReplacesTheTypedOneWithoutTheSuggestion) {
    ASSERT_TRUE(manager);
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        const char* name;
        std::string before;
    };
    for (const Case& c : {Case{"plain", "I saw"}, Case{"beside a family emoji", "I saw " + family}}) {
        SCOPED_TRACE(c.name);
        suggestCatWithCorrection();
        openField(c.before, " ");
        typeKeys("teh");
        ASSERT_TRUE(shown()) << "the suggestion is on screen";
        acceptWhole();
        EXPECT_EQ(fieldText(), c.before + " the");
        onActor([this] { manager->stop(); });
        settle();
    }
}

TEST_F(AcceptDesktopCorrection, AKeyTypedWhileTheProbeRunsEndsTheAccept) {
    ASSERT_TRUE(manager);
    suggestCatWithCorrection();
    openField("I saw", " ");
    typeKeys("teh");
    ASSERT_TRUE(shown()) << "the suggestion is on screen";
    // The space lands after the accept has read the line and before its probe's answer.
    afterNextRead([this] { sim.desktop().keyboard().type(" "); });
    acceptWhole();
    EXPECT_EQ(fieldText(), "I saw teh ") << "neither the correction's deletes nor the suggestion after the space";
}

}  // namespace
}  // namespace quillet
