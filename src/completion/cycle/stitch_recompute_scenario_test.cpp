// Typing through a suggestion on the simulated desktop with the phrase model and the real
// update cycle, decode job, engine and display: once only two words of the suggestion remain,
// the stitch recompute continues it in the background, the longer suggestion is shown without
// a key being pressed, and a whole accept inserts all of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "diagnostics/signposts/stage_timing.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/executor.h"
#include "runtime/llama_memory.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEditor = "com.apple.TextEdit";
// The model's one sentence.
const std::string kPhrase = "Hello world, this is a suggestion from the demo model.";

// What the manager did, in order: each display handed on (the caret line, the suggestion after
// it and the decodes made so far) and each generate call.
struct Happenings {
    std::vector<std::string> events;
    CompletionManager* manager = nullptr;
    std::shared_ptr<GenerationManager> engine;
    std::function<void(const std::string& line)> onDispatch;

    static Happenings*& current() {
        static Happenings* installed = nullptr;
        return installed;
    }
    static void noteStage(StageTiming::Stage stage, StageTiming::TimePoint, StageTiming::TimePoint) {
        Happenings* self = current();
        if (!self || stage != StageTiming::Stage::displayDispatch) return;
        const auto& display = sessionOf(*self->manager).shown.shownDisplay();
        if (!display) return;
        self->events.push_back("display " + display->userInputLastLine + "|" + display->truncatedCompletion +
                               " after " + std::to_string(self->decodes()) + " decodes");
        if (self->onDispatch) self->onDispatch(display->userInputLastLine);
    }
    std::uint64_t decodes() const { return engine->kvCache->memory().decodeStats().calls; }
};

class StitchRecomputeScenarioTest : public testing::FieldSessionTest {
protected:
    StitchRecomputeScenarioTest() {
        // The real decode job in place of the session tests' silent one.
        collaborators.decodeJob = nullptr;
        manager =
            CompletionManager::create(testing::specNamed("phrase-qwen2"), std::nullopt, collaborators.forManager());
        runtime.runUntilIdle();
        if (manager) manager->active = true;
    }
    ~StitchRecomputeScenarioTest() override {
        CompletionManager::stitchWordLimitSetting().reset();
        if (manager) onActor([this] { manager->stop(); });
    }

    void focus(sim::SimElement& field) {
        onActor([this] { manager->start(); });
        runtime.runUntilIdle();
        runtime.advance(1s);
        // The first edit hands the field over; the sentence starts a line of its own, where the
        // model knows "Hello".
        field.text()->type("\n");
        runtime.runUntilIdle();
        runtime.advance(1s);
    }
    void key(char typed) {
        sim.desktop().keyboard().type(std::string(1, typed));
        runtime.runUntilIdle();
        runtime.advance(500ms);
        runtime.runUntilIdle();
    }
    void type(const std::string& text) {
        for (const char typed : text) key(typed);
    }
    std::string shown() const {
        return sessionOf(*manager).shown.shownDisplay() ? sessionOf(*manager).shown.shownDisplay()->truncatedCompletion
                                                        : std::string("<none>");
    }
    std::int64_t stitchGenerations() const {
        return static_cast<std::int64_t>(telemetry_.collector->calls().generationDurations.size());
    }

    ScopedRecordingLatencyTelemetry telemetry_;
};

TEST_F(StitchRecomputeScenarioTest, TypingThroughToTheLastTwoWordsShowsTheLongerSuggestion) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus(field);
    ASSERT_TRUE(context()) << "the focus tracking handed the field over";

    // Four tokens a suggestion: " world, this is" after "Hello".
    type("Hello");
    ASSERT_EQ(shown(), " world, this is");
    EXPECT_EQ(stitchGenerations(), 0) << "four words remain";

    type(" world");
    EXPECT_EQ(shown(), ", this is");
    EXPECT_EQ(stitchGenerations(), 0) << "three word units remain";

    // The comma leaves " this is": the stitch continues it by what the completion length leaves
    // after those two tokens, and its follow-up cycle shows the longer suggestion.
    key(',');
    EXPECT_EQ(stitchGenerations(), 1);
    EXPECT_EQ(shown(), " this is a suggestion");
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello world,") << "the field holds what was typed, nothing more";
    EXPECT_FALSE(manager->stitchRecomputeInFlight);

    // Typing on serves the stitched suggestion.
    type(" this");
    EXPECT_EQ(shown(), " is a suggestion");
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello world, this");
}

TEST_F(StitchRecomputeScenarioTest, AWholeAcceptTakesTheStitchedSuggestion) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus(field);
    type("Hello world,");
    ASSERT_EQ(shown(), " this is a suggestion");

    (void)Task<void>::spawn(CompletionManagerActor::shared(), [m = manager]() -> Task<void> {
        co_await m->accept(0, true, false, 0, true, std::nullopt);
    });
    runtime.runUntilIdle();
    runtime.advance(2s);
    runtime.runUntilIdle();
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello world, this is a suggestion");
}

TEST_F(StitchRecomputeScenarioTest, WithStitchingSwitchedOffTheSuggestionRunsDry) {
    ASSERT_TRUE(manager);
    CompletionManager::stitchWordLimitSetting().setValue(0);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus(field);
    type("Hello world,");
    EXPECT_EQ(shown(), " this is");
    EXPECT_EQ(stitchGenerations(), 0);
}

// The person types on while the display goes out: the next key of the suggestion is shown from
// what is shown, with no decode before it, and the stitch runs behind it and swaps in.
TEST_F(StitchRecomputeScenarioTest, AKeyTypedAsTheStitchStartsIsShownBeforeTheStitchDecodes) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus(field);
    type("Hello world");
    ASSERT_EQ(shown(), ", this is");

    Happenings happenings;
    happenings.manager = manager.get();
    onActor([&] { happenings.engine = manager->generationManager(); });
    ASSERT_TRUE(happenings.engine);
    Happenings::current() = &happenings;
    const StageTiming::Observer previous = StageTiming::install(&Happenings::noteStage);
    collaborators.generate = [&happenings](GenerationManager& engine, const GenerationManager::GenerateRequest& r) {
        happenings.events.push_back("generate");
        return engine.generate(r);
    };
    // The space is typed as the comma's display is handed on, before anything else runs.
    happenings.onDispatch = [&](const std::string& line) {
        if (line != "Hello world,") return;
        happenings.onDispatch = nullptr;
        sim.desktop().keyboard().type(" ");
    };
    const std::uint64_t decodesBefore = happenings.decodes();
    key(',');
    StageTiming::install(previous);
    Happenings::current() = nullptr;
    collaborators.generate = nullptr;

    const std::string none = " after " + std::to_string(decodesBefore) + " decodes";
    const std::vector<std::string> expected{
        "display Hello world,| this is" + none,
        "display Hello world, |this is" + none,
        "generate",
        "display Hello world, |this is a suggestion after " + std::to_string(happenings.decodes()) + " decodes",
    };
    EXPECT_EQ(happenings.events, expected);
    EXPECT_EQ(shown(), "this is a suggestion");
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello world, ");
    EXPECT_EQ(stitchGenerations(), 1) << "the stitch the comma started gave way to the space's";
    EXPECT_FALSE(manager->stitchRecomputeInFlight);
}

// A key delivered while the stitch's search runs stops it at its next step: the key waits for
// one decode at most, and its own cycle stitches again. The monitors count a key on their own
// thread as it is delivered, before its event reaches the manager; here that count is raised
// from inside the search, once the prompt is loaded, and the key typed after.
TEST_F(StitchRecomputeScenarioTest, AKeyDeliveredWhileTheStitchSearchesStopsItAtItsNextStep) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField(kEditor, "Dear Ann,");
    focus(field);
    type("Hello world");
    ASSERT_EQ(shown(), ", this is");

    std::shared_ptr<GenerationManager> engine;
    onActor([&] { engine = manager->generationManager(); });
    ASSERT_TRUE(engine);
    const auto decodes = [&] { return engine->kvCache->memory().decodeStats().calls; };
    struct Stitch {
        std::uint64_t decodes = 0;
        bool stopped = false;
    };
    std::vector<Stitch> stitches;
    collaborators.generate = [&](GenerationManager& generation, const GenerationManager::GenerateRequest& r) {
        GenerationManager::GenerateRequest request = r;
        if (stitches.empty()) {
            request.progressCheck = [&, checks = 0, inner = r.progressCheck]() mutable {
                if (++checks == 2) manager->deliveredKeyCount->fetch_add(1);
                return inner ? inner() : GenerationManager::Progress::carryOn();
            };
        }
        Stitch& stitch = stitches.emplace_back();
        const std::uint64_t before = decodes();
        try {
            std::vector<TZS> results = generation.generate(request);
            stitch.decodes = decodes() - before;
            return results;
        } catch (...) {
            stitch.decodes = decodes() - before;
            stitch.stopped = true;
            throw;
        }
    };
    key(',');
    ASSERT_EQ(stitches.size(), 1u);
    EXPECT_TRUE(stitches[0].stopped) << "the stitch gave way";
    EXPECT_LE(stitches[0].decodes, 1u) << "the prompt's load at most";
    EXPECT_EQ(shown(), " this is") << "nothing was swapped in";
    EXPECT_FALSE(manager->stitchRecomputeInFlight);

    key(' ');
    collaborators.generate = nullptr;
    ASSERT_EQ(stitches.size(), 2u);
    EXPECT_FALSE(stitches[1].stopped);
    EXPECT_EQ(shown(), "this is a suggestion");
    EXPECT_EQ(field.text()->text(), "Dear Ann,\nHello world, ");
}

}  // namespace
}  // namespace quillet
