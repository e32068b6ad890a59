// Word alternatives on the simulated desktop with the phrase model and the real update cycle,
// display, reveal and narrow generation: after "Hello" is typed and the suggestion shows, a
// two-second pause brings up the numbered words the model ranks after "Hello", their digits
// bound; the second row's digit reaches the accept as word alternative 1 and inserts " there";
// a key typed with the panel up takes the panel away with the suggestion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "generation/generation_manager.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "runtime/llama_memory.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEditor = "com.apple.TextEdit";

struct SeenAccept {
    std::int64_t completionIndex = -1;
    bool preferDisplayed = false;
    bool nextWord = true;
    std::int64_t wordAlternativeIndex = -1;
    bool acceptsCompletion = true;
};

class WordAlternativesScenarioTest : public testing::FieldSessionTest {
protected:
    WordAlternativesScenarioTest() {
        // The real decode job in place of the session tests' silent one.
        collaborators.decodeJob = nullptr;
        manager =
            CompletionManager::create(testing::specNamed("phrase-qwen2"), std::nullopt, collaborators.forManager());
        runtime.runUntilIdle();
        if (manager) manager->active = true;
        WordAlternativesSettings::mode().setValue(WordAlternativesMode::afterPause);
        collaborators.accept = [this](CompletionManager&, std::int64_t index, bool preferDisplayed, bool nextWord,
                                      std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                                      std::optional<CompletionManager::CompletionResult>) -> Task<void> {
            accepts.push_back({index, preferDisplayed, nextWord, wordAlternativeIndex, acceptsCompletion});
            co_return;
        };
    }
    ~WordAlternativesScenarioTest() override {
        WordAlternativesSettings::mode().reset();
        if (manager) onActor([this] { manager->stop(); });
    }

    // The field focused with the focus tracking on and handed over by a first edit, which is
    // taken back, so that the caret line is empty.
    void focusNewLine(sim::SimElement& field) {
        onActor([this] { manager->start(); });
        runtime.advance(1s);
        field.text()->type(" ");
        runtime.runUntilIdle();
        runtime.advance(1s);
        sim.desktop().keyboard().press(kVK_Delete);
        runtime.runUntilIdle();
        runtime.advance(1s);
    }
    // One key, then time for its cycle and decode to settle, short of the pause.
    void key(char typed) {
        sim.desktop().keyboard().type(std::string(1, typed));
        runtime.runUntilIdle();
        runtime.advance(300ms);
        runtime.runUntilIdle();
    }
    std::uint64_t decodeCalls() {
        std::shared_ptr<GenerationManager> engine;
        onActor([&] { engine = manager->generationManager(); });
        return engine ? engine->kvCache->memory().decodeStats().calls : 0;
    }
    InlineSuggestionsOverlayWindow* inlineWindow() {
        return manager->overlayManager->inlineSuggestionsOverlayWindow.get();
    }
    std::vector<std::string> shownWords() {
        InlineSuggestionsOverlayWindow* window = inlineWindow();
        if (!window || !window->isVisible()) return {};
        const WordAlternativesListView& view = *window->overlayViewController->wordAlternativesView;
        return view.isHidden() ? std::vector<std::string>{} : view.words();
    }
    std::vector<int> boundDigits() {
        std::vector<int> digits;
        const auto& codes = ShortcutManager::indexedCompletionKeyCodes();
        for (const Shortcut& shortcut : ShortcutMonitor::shared().registeredShortcuts()) {
            for (std::size_t i = 0; i < codes.size(); ++i)
                if (shortcut.keyCode() == codes[i].first) digits.push_back(static_cast<int>(i) + 1);
        }
        std::sort(digits.begin(), digits.end());
        return digits;
    }

    std::vector<SeenAccept> accepts;
};

TEST_F(WordAlternativesScenarioTest, APauseAfterHelloShowsTheRankedWordsAndTheSecondDigitChoosesThere) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,\n");
    focusNewLine(field);
    ASSERT_EQ(field.text()->text(), "Dear Ann,\n");

    for (const char typed : std::string("Hello")) key(typed);
    ASSERT_EQ(field.text()->text(), "Dear Ann,\nHello");
    ASSERT_TRUE(context()) << "the focus tracking handed the field over";
    ASSERT_TRUE(sessionOf(*manager).shown.shownDisplay()) << "the suggestion after Hello is shown";
    EXPECT_EQ(sessionOf(*manager).shown.shownDisplay()->truncatedCompletion.rfind(" world", 0), 0u);
    EXPECT_TRUE(shownWords().empty()) << "not before the pause";

    // The pause runs out 2 s after the last placement: one narrow generation, then the panel.
    const std::uint64_t callsBefore = decodeCalls();
    runtime.advance(1600ms);
    runtime.runUntilIdle();
    EXPECT_TRUE(shownWords().empty());
    runtime.advance(200ms);
    runtime.runUntilIdle();
    EXPECT_GT(decodeCalls(), callsBefore) << "the reveal ran the narrow generation";
    // The four ranked words first; the search's prefix step may add one the model scores 0.
    const std::vector<std::string> ranked{" world", " there", " everyone", " friends"};
    const std::vector<std::string> shown = shownWords();
    ASSERT_GE(shown.size(), ranked.size());
    ASSERT_LE(shown.size(), ranked.size() + 1);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4), ranked);
    std::vector<int> digits;
    for (std::size_t i = 1; i <= shown.size(); ++i) digits.push_back(static_cast<int>(i));
    EXPECT_EQ(boundDigits(), digits);
    ASSERT_TRUE(sessionOf(*manager).shown.servedResult());
    EXPECT_EQ(sessionOf(*manager).shown.servedResult()->wordAlternatives, shown);

    sim.desktop().keyboard().press(kVK_ANSI_2);
    runtime.runUntilIdle();
    ASSERT_EQ(accepts.size(), 1u);
    EXPECT_EQ(accepts[0].wordAlternativeIndex, 1);
    EXPECT_EQ(accepts[0].completionIndex, 0);
    EXPECT_TRUE(accepts[0].preferDisplayed);
    EXPECT_FALSE(accepts[0].nextWord);
    EXPECT_FALSE(accepts[0].acceptsCompletion);
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello") << "the digit went to the shortcut, not into the field";
}

TEST_F(WordAlternativesScenarioTest, TheSecondDigitInsertsThereThroughTheAccept) {
    ASSERT_TRUE(manager);
    collaborators.accept = nullptr;
    sim::SimElement& field = editorField(kEditor, "Dear Ann,\n");
    focusNewLine(field);
    ASSERT_TRUE(context());
    for (const char typed : std::string("Hello")) key(typed);
    runtime.advance(2s);
    runtime.runUntilIdle();
    ASSERT_GE(shownWords().size(), 4u);

    sim.desktop().keyboard().press(kVK_ANSI_2);
    runtime.runUntilIdle();
    runtime.advance(1s);
    runtime.runUntilIdle();
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello there");
    EXPECT_TRUE(shownWords().empty()) << "the panel went with the accepted suggestion";
}

TEST_F(WordAlternativesScenarioTest, ThePanelLeavesWithTheSuggestion) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,\n");
    focusNewLine(field);
    ASSERT_TRUE(context());
    for (const char typed : std::string("Hello")) key(typed);
    runtime.advance(2s);
    runtime.runUntilIdle();
    ASSERT_FALSE(shownWords().empty());

    // A key the suggestion does not begin with takes the suggestion, and the panel with it.
    sim.desktop().keyboard().type("x");
    runtime.runUntilIdle();
    EXPECT_TRUE(shownWords().empty());
    EXPECT_TRUE(boundDigits().empty());
}

}  // namespace
}  // namespace quillet
