// Typing into the simulated desktop with the tiny Qwen 2 model and the real update cycle, decode
// job and display dispatch: every settled key shows the served result's continuation after
// the typed bytes, keys that type through it need no decode, and fields the cycle must not
// complete in show and decode nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "generation/generation_manager.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/executor.h"
#include "platform/sim/sim_cycle_fixtures.h"
#include "runtime/llama_memory.h"
#include "screencontext/cursor_line_alignment_cache.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEditor = "com.apple.TextEdit";

std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class UpdateCycleScenarioTest : public testing::FieldSessionTest {
protected:
    UpdateCycleScenarioTest() {
        // The session tests' manager runs the tiny Llama 3 model; this one the Qwen 2 one, with
        // the real decode job in place of the session tests' silent one.
        collaborators.decodeJob = nullptr;
        manager = CompletionManager::create(testing::specNamed("tiny-qwen2"), std::nullopt, collaborators.forManager());
        runtime.runUntilIdle();
        if (manager) manager->active = true;
        // Keys that type through are looked at on their own: the stitch recompute, which
        // extends a remainder of two words in the background, has a scenario of its own.
        CompletionManager::stitchWordLimitSetting().setValue(0);
    }
    ~UpdateCycleScenarioTest() override {
        if (manager) onActor([this] { manager->stop(); });
        CompletionManager::stitchWordLimitSetting().reset();
    }

    // The focus tracking on.
    void focus() {
        onActor([this] { manager->start(); });
        runtime.runUntilIdle();
        runtime.advance(1s);
    }
    // The field focused with the focus tracking on, once its first edit handed it over.
    void handOver(sim::SimElement& field) {
        field.text()->type(" ");
        runtime.runUntilIdle();
        runtime.advance(1s);
    }
    // One key, then time for its cycle and decode to settle.
    void key(char typed) {
        sim.desktop().keyboard().type(std::string(1, typed));
        runtime.runUntilIdle();
        runtime.advance(500ms);
        runtime.runUntilIdle();
    }

    std::shared_ptr<GenerationManager> generation() {
        std::shared_ptr<GenerationManager> engine;
        onActor([&] { engine = manager->generationManager(); });
        return engine;
    }
    std::uint64_t decodeCalls() {
        const std::shared_ptr<GenerationManager> engine = generation();
        return engine ? engine->kvCache->memory().decodeStats().calls : 0;
    }
    std::uint64_t shownEpoch() const { return manager->overlayManager->appliedDisplayEpoch; }
};

TEST_F(UpdateCycleScenarioTest, EachSettledKeyDispatchesTheContinuationAndKeysThatTypeThroughItNeedNoDecode) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus();
    handOver(field);
    ASSERT_TRUE(context()) << "the focus tracking handed the field over";

    std::string typedLine = "Dear Ann, ";
    // Checks the dispatch of the key just typed and returns what it shows.
    auto checkDispatch = [&](std::uint64_t epochBefore, const std::string& what) -> std::string {
        EXPECT_GT(manager->displayEpoch, epochBefore) << what;
        EXPECT_EQ(shownEpoch(), manager->displayEpoch) << what << ": the request reached the display";
        if (!sessionOf(*manager).shown.shownDisplay() || !sessionOf(*manager).shown.servedResult()) {
            ADD_FAILURE() << what << ": nothing was dispatched";
            return {};
        }
        const CompletionManager::PreviousDisplay& shown = *sessionOf(*manager).shown.shownDisplay();
        EXPECT_EQ(shown.userInputLastLine, typedLine) << what;
        const std::string& remainder = shown.truncatedCompletion;
        EXPECT_FALSE(remainder.empty()) << what;
        // The served result's line and one of its completions run on as the typed line and the
        // remainder do: the remainder starts where the typed bytes end.
        const std::string served = textOf(sessionOf(*manager).shown.servedResult()->userInputLastLine);
        bool continues = false;
        for (const auto& completion : sessionOf(*manager).shown.servedResult()->completions) {
            const std::string whole = served + textOf(completion.tokenizedString.bytes());
            continues = continues || whole.rfind(typedLine + remainder, 0) == 0;
        }
        EXPECT_TRUE(continues) << what << ": typed " << typedLine.size() << " bytes, served line " << served.size()
                               << " bytes, remainder " << remainder.size() << " bytes";
        return remainder;
    };

    std::string remainder;
    for (const char typed : std::string("Hello wor")) {
        const std::uint64_t epochBefore = manager->displayEpoch;
        const std::uint64_t callsBefore = decodeCalls();
        const bool typesThrough = !remainder.empty() && remainder.front() == typed;
        const std::string before = remainder;
        typedLine += typed;
        key(typed);
        ASSERT_EQ(field.text()->text(), typedLine);
        remainder = checkDispatch(epochBefore, "after " + std::to_string(typedLine.size()) + " bytes");
        if (typesThrough && before.size() > 1) {
            EXPECT_EQ(remainder, before.substr(1)) << "a key typing through the suggestion";
            EXPECT_EQ(decodeCalls(), callsBefore) << "a key typing through the suggestion";
        }
    }
    ASSERT_GE(remainder.size(), 2u) << "a remainder to type through";

    // Typing the shown remainder's first characters is served from the same result.
    const std::uint64_t callsBefore = decodeCalls();
    const std::string throughRemainder = remainder.substr(0, remainder.size() - 1);
    std::size_t typedThrough = 0;
    for (std::size_t i = 0; i < throughRemainder.size() && i < 3; ++i) {
        const unsigned char next = static_cast<unsigned char>(throughRemainder[i]);
        if (next >= 0x80 || next < 0x20) break;  // the keyboard types plain characters only
        const std::uint64_t epochBefore = manager->displayEpoch;
        typedLine += throughRemainder[i];
        key(throughRemainder[i]);
        const std::string shown = checkDispatch(epochBefore, "typing through, key " + std::to_string(i + 1));
        EXPECT_EQ(shown, remainder.substr(i + 1)) << "the rest of the same remainder";
        EXPECT_EQ(decodeCalls(), callsBefore) << "served without a decode";
        ++typedThrough;
    }
    EXPECT_GT(typedThrough, 0u) << "the remainder begins with a plain character";
}

TEST_F(UpdateCycleScenarioTest, FieldsTheCycleMustNotCompleteInDispatchAndDecodeNothing) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* name;
        sim::FixtureField (*open)(sim::SimDesktop&);
    };
    const Case cases[] = {
        {"password field",
         [](sim::SimDesktop& desktop) { return sim::openPasswordField(desktop, "com.example.login", "secret"); }},
        {"field without a caret rectangle",
         [](sim::SimDesktop& desktop) { return sim::openFieldWithoutCaretRect(desktop, kEditor, "Dear Ann,"); }},
    };
    focus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::FixtureField opened = c.open(sim.desktop());
        ASSERT_TRUE(opened.field);
        handOver(*opened.field);
        const std::shared_ptr<GenerationManager> engine = generation();
        const std::uint64_t callsBefore = decodeCalls();
        // The first key may still load the hand-over's prefill of the field's prompt (one batch,
        // no generation); after it the keys decode nothing.
        key('H');
        const std::uint64_t callsAfterFirstKey = decodeCalls();
        EXPECT_LE(callsAfterFirstKey, callsBefore + 1);
        for (const char typed : std::string("ello wor")) key(typed);
        EXPECT_FALSE(sessionOf(*manager).shown.shownDisplay());
        EXPECT_FALSE(sessionOf(*manager).shown.acceptSnapshot());
        EXPECT_EQ(decodeCalls(), callsAfterFirstKey);
        if (engine) {
            EXPECT_FALSE(engine->lastGenerationTelemetry) << "no decode job ran";
        }
    }
}

// A key that types into the suggestion is shown from the result already served; the spelling
// check runs behind that display, and a correction it finds is drawn after it. Nothing is
// spelled wrong until the key: the checker learns its words just before it, and they leave the
// word the suggestion completes wrong, one edit inside its typed part from a word it knows.
TEST_F(UpdateCycleScenarioTest, TheSpellingCheckOfAKeyTypingIntoTheSuggestionRunsBehindItsDisplay) {
    ASSERT_TRUE(manager);
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus();
    handOver(field);
    ASSERT_TRUE(context());
    for (const char typed : std::string("Hello wor")) key(typed);
    ASSERT_TRUE(sessionOf(*manager).shown.shownDisplay());
    ASSERT_FALSE(sessionOf(*manager).shown.shownDisplay()->autocorrect);
    const std::string remainder = sessionOf(*manager).shown.shownDisplay()->truncatedCompletion;
    ASSERT_GE(remainder.size(), 2u);
    // The word the check judges: the typed part and the letters of the suggestion after it.
    std::string word = "wor";
    for (const char c : remainder) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        word += c;
    }
    ASSERT_GT(word.size(), 3u) << "the suggestion goes on with the word";
    // One edit inside what is typed: a correction has to change typed text.
    const std::string known = "wa" + word.substr(2);

    sim.system().spelling().setWords("en", {"dear", "ann", "hello", known});
    onActor([this] { manager->correctionMemo = ACS::CMM(); });  // the verdicts found while nothing was wrong
    const std::uint64_t epochBefore = manager->displayEpoch;
    key(remainder.front());
    EXPECT_EQ(manager->displayEpoch, epochBefore + 2) << "the rest of the suggestion, then its correction";
    ASSERT_TRUE(sessionOf(*manager).shown.shownDisplay());
    ASSERT_TRUE(sessionOf(*manager).shown.shownDisplay()->autocorrect);
    EXPECT_EQ(sessionOf(*manager).shown.shownDisplay()->autocorrect->correctedWord, known);
    EXPECT_EQ(shownEpoch(), manager->displayEpoch) << "the corrected display reached the screen";
    AutocorrectSettings::autocorrectScoreMargin().reset();
}

// The caret-line alignment captures the field's window only when what it measured can have
// changed. The field draws nothing here, so that every measurement finds nothing, as in most of
// the simulation: that finding is remembered too, and the keys after it capture nothing until
// the field scrolls or the caret moves to another line.
TEST_F(UpdateCycleScenarioTest, TheCaretLineAlignmentCapturesOnlyAfterAScrollOrALineChange) {
    ASSERT_TRUE(manager);
    // The results are process-wide: another test's window may have had this one's number.
    const auto emptyAlignmentResults = [this] {
        mainQueue().enqueue([] { CLAC::shared().removeAll(); });
        runtime.runUntilIdle();
    };
    emptyAlignmentResults();
    sim::SimElement& field = editorField(kEditor, "Dear Ann,\nThanks for the notes on the plan");
    int captures = 0;
    sim.desktop().windowServer().setPainter(field, [&captures](const sim::SimElementPaint&) { ++captures; });
    focus();
    handOver(field);
    ASSERT_TRUE(context());
    ASSERT_GT(captures, 0) << "the first cycle measured";

    const auto caretMove = [&](std::int64_t index) {
        field.text()->select(CFRange{index, 0});
        runtime.runUntilIdle();
        runtime.advance(500ms);
        runtime.runUntilIdle();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        int captures;
    };
    const std::vector<Step> steps{
        {"a key on the line", [&] { key('a'); }, 0},
        {"more keys on it, fewer than the refresh growth", [&] { key('n'), key('d'), key(' '); }, 0},
        {"a scroll, then a key", [&] { field.text()->scrollToLine(1), key('t'); }, 1},
        {"the next key", [&] { key('h'); }, 0},
        {"scrolled back, then a key", [&] { field.text()->scrollToLine(0), key('e'); }, 1},
        {"the caret to the end of the line above", [&] { caretMove(9); }, 1},
        {"a key there", [&] { key('x'); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        captures = 0;
        step.act();
        EXPECT_EQ(captures, step.captures);
    }
    EXPECT_EQ(field.text()->text(), "Dear Ann,x\nThanks for the notes on the plan and the");
    emptyAlignmentResults();
}

}  // namespace
}  // namespace quillet
