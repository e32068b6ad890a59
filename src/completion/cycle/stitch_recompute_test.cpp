// The stitch recompute on the manual runtime with the tiny Llama 3 model's tokenizer and prompt
// builder and a scripted engine: when a stitch starts, what it asks the engine for, and what
// its task swaps in once the generation is back.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "completion/cycle/decode_generation.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/cycle_counter.h"
#include "foundation/installed.h"
#include "generation/generation_manager.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/runtime_test_support.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::resultFor;
using testing::tzsOf;
using Result = CompletionManager::CompletionResult;

// Turns result bytes into a string so that a failed comparison prints readable text. The bytes are
// copied one to one, with no check that they form valid UTF-8.
std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Builds the caret reading for a field whose text up to the caret is `before`. The last line and
// its UTF-8 bytes are derived from that one string, so the three text forms cannot disagree. The
// caret counts as being at the end of its line, and the rectangle is the same fixed one for each
// reading.
CursorAttributes caretAfter(const std::string& before) {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = before;
    attributes.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(before);
    attributes.textUpToCursorSanitizedLastLineUTF8 = bytesOf(attributes.textUpToCursorSanitizedLastLine);
    attributes.cursorRect = CGRect{120, 200, 2, 16};
    attributes.isAtEndOfLine = true;
    return attributes;
}

std::vector<TWP> tokensOf(const std::string& text) { return tzsOf(text).tokens; }

class StitchRecomputeTest : public sim::SimTest {
protected:
    // The manager already exists when this body runs, because the member initializers come first.
    // The hooks are therefore filled in on `collaborators_` afterwards, and each lambda reaches
    // the fixture through `this`.
    StitchRecomputeTest() {
        // The scripted engine.
        collaborators_.generate = [this](GenerationManager&, const GenerationManager::GenerateRequest& request) {
            // The request is recorded before `during_` runs, so a generation that `during_` makes
            // throw, or during which it releases the manager, still counts in `requests_`.
            requests_.push_back(request);
            // The executor is looked up before `during_` gets a chance to release the manager. The
            // null check covers a generation that begins when the fixture no longer holds one.
            ranOnGenerationExecutor_ = manager_ && manager_->generationExecutor->executor().isCurrent();
            // Runs in the middle of the generation, before an answer is chosen. An exception
            // thrown here leaves the engine call as a failed generation and takes nothing from
            // `answers_`.
            if (during_) during_();
            std::vector<TZS> answer = {tzsOf(" again")};
            // With nothing queued the engine answers " again", which is why many tests expect "
            // today again" without queuing anything. A queued empty list is different: it is
            // handed out as a generation that yields no continuation.
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            return answer;
        };
        collaborators_.cursorAttributesReader = [this](const AXUIElement&, std::string_view, bool, TS::ExtractionCache*,
                                                       const std::optional<PredictedTerminalInput>&,
                                                       const std::optional<TS::ExtractionResult>&,
                                                       bool) -> std::optional<CursorAttributes> {
            // Tests take this count as the number of follow-up cycles that got as far as reading
            // the field. It keeps growing through a test unless the test resets it.
            ++reads_;
            if (manager_) {
                // Both copies are taken at the moment of the read, after the swap and before the
                // cycle goes on. Looking at the manager once the runtime is idle would show what
                // the cycle left behind, not what the stitch swapped in.
                previousAtRead_ = sessionOf(*manager_).shown.servedResult();
                sessionAtRead_ = sessionOf(*manager_).insertion.openSession();
            }
            return caretAfter(fieldLine_);
        };
        // The follow-up cycle's decode job answers nothing: these tests look at what was swapped in.
        collaborators_.decodeJob = [](CompletionManager&, CursorAttributes, std::uint64_t, std::uint64_t, bool, bool) {
            return nothing();
        };
        testing::useModelThreads();
        manager_->model = Model::load(testing::specNamed("tiny-llama3"));
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager_->promptCoordinator = coordinator;
        // From here on the manager gets what a stitch and its swap depend on: being active, a
        // field context and an observed element. Tests below take these away one at a time and
        // expect the stitch not to start or its result to be dropped.
        manager_->active = true;
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = "com.apple.TextEdit";
        manager_->context.withLock([&](auto& held) { held = fieldContext; });
        // The observed element is the same `field_` that the helper hands to the stitch. A swap
        // needs the element observed at the end to match the one observed at the start.
        manager_->_observedUIElement.withLock([this](auto& held) { held.setValue(field_); });
        startBareSession(*manager_);
    }
    ~StitchRecomputeTest() override {
        // The word limit is a static setting that outlives the fixture, so a value set in one test
        // would otherwise decide whether stitches start in the next one.
        CompletionManager::stitchWordLimitSetting().reset();
        // One test releases the manager while the engine works, so the pointer can be null here.
        // Cancelling first and then advancing the runtime gives leftover tasks the chance to end
        // while the fixture members captured by the hooks still exist.
        if (manager_) manager_->currentCompletionTask.cancel();
        runtime.advance(std::chrono::seconds(2));
    }

    // Runs `body` as an actor job and returns its value. Capturing by reference works because the
    // runtime is drained before the function returns. Draining also runs whatever else is pending,
    // so call it from the test itself and not from inside a job. The body must return a value, and
    // it must have run, since the optional is read without a check.
    template <class F>
    auto onActor(F body) {
        std::optional<std::invoke_result_t<F&>> result;
        CompletionManagerActor::shared().enqueue([&] { result.emplace(body()); });
        runtime.runUntilIdle();
        return std::move(*result);
    }

    // A suggestion served for `servedLine`, with `remaining` of it still to come after the
    // person typed up to `line`.
    struct Shown {
        // With "She said" here, " today" as `remaining` and "She said it was fine" as `line`, the
        // person has typed " it was fine" since the result was served and " today" is still shown
        // after the caret.
        std::string servedLine;
        std::string remaining;
        std::string line;
        // When set, the typed text is measured from the caret last noted in the session instead of
        // from `servedLine`.
        bool measureFromPreviousCursor = false;
    };
    // Starts a stitch and lets its task run to its end; whether it was started.
    bool stitch(const Shown& shown) {
        // The served result carries only the remainder as its completion, not the whole original
        // suggestion. The result that a swap replaces is separate and comes from `previousResult`.
        const Result served = resultFor(shown.servedLine, {shown.remaining});
        bool started = false;
        CompletionManagerActor::shared().enqueue([&] {
            // The last argument, 7, is the generation ID, which a test later finds again in the
            // engine's request and uses to rebuild the prompt.
            started = manager_->startStitchRecompute(served, shown.measureFromPreviousCursor, shown.remaining,
                                                     tokensOf(shown.remaining), shown.line, bytesOf(shown.line),
                                                     caretAfter(shown.line), field_, 7);
            // Read in the same actor job as the start. After the drain below, the task has ended
            // and cleared the mark, so this is the only place to see that it was set.
            startedInFlight_ = manager_->stitchRecomputeInFlight;
        });
        // Drains the stitch task, its generation and the follow-up cycle if there is one. When the
        // helper returns, tests can only look at what was recorded on the way and at what the
        // manager ended up holding.
        runtime.runUntilIdle();
        return started;
    }

    // The previous result whose first completion is `completion` after `line`.
    void previousResult(const std::string& line, const std::string& completion) {
        // Without this call there is no previous result, and a stitch then generates but swaps
        // nothing in. Tests that expect a swap need it first.
        sessionOf(*manager_).shown.serve(resultFor(line, {completion}));
    }

    // Fetches the generation manager on the actor, so that a test can use the same tokenizer and
    // session state as the stitch.
    std::shared_ptr<GenerationManager> engine() {
        return onActor([this] { return manager_->generationManager(); });
    }

    // The manager generates through the scripted engine, reads the field through the counting
    // reader and decodes through the silent job below (set in the constructor).
    testing::SwitchableCollaborators collaborators_;
    // Declared after `collaborators_` because its initializer calls `forManager()` on it, and
    // members are initialized in the order of declaration.
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4, collaborators_.forManager());
    testing::ScopedModelsFolder models_;
    AXUIElement field_ = AXUIElement::makeOpaque("field");
    bool startedInFlight_ = false;

    // The scripted engine: what it was asked, where it ran, and what it answers.
    std::vector<GenerationManager::GenerateRequest> requests_;
    // Holds the answer for the latest generation only, since each request overwrites it.
    bool ranOnGenerationExecutor_ = false;
    // One entry per generation, taken from the front. Each entry is the list of continuations that
    // this generation returns.
    std::deque<std::vector<TZS>> answers_;
    // Stays installed until a test clears or replaces it, so it runs again for a second generation
    // in the same test.
    std::function<void()> during_;

    // The follow-up cycle's field reads, and what the manager held when the cycle read the field
    // (the cycle goes on to clear what it cannot show); the reading is the line the person typed.
    int reads_ = 0;
    // These two are copies, so they stay valid after the cycle changes the session. They keep the
    // state from the latest read, and they are empty if no cycle has read the field.
    std::optional<Result> previousAtRead_;
    std::optional<CompletionManager::InsertionSession> sessionAtRead_;
    // The follow-up cycle is told this line whatever line a test stitched for, including the tests
    // that stitch after "She said it was".
    std::string fieldLine_ = "She said it was fine";
    static Task<CompletionManager::DecodeJobResult> nothing() { co_return std::nullopt; }
    ScopedRecordingLatencyTelemetry telemetry_;
};

// ---- Whether a stitch starts ----------------------------------------------------------------------

TEST_F(StitchRecomputeTest, StartsOnlyWhenAFewWordsRemainAfterTypedText) {
    struct Case {
        const char* name;
        Shown shown;
        std::int64_t wordLimit;
        bool starts;
        // The caret noted before the stitch, or none. It matters to the rows that set
        // `measureFromPreviousCursor`.
        std::optional<std::string> previousLine = std::nullopt;
    };
    // Neighbouring rows differ in one condition. " fine for today" is three words, so limit 2
    // refuses it and limit 3 accepts it. A trailing comma, tab or no-break space is tolerated, but
    // a full stop, colon, closing bracket or line feed is not. "day" after "to" is refused because
    // it continues a word, while "today" after a trailing space starts one. An empty or blank
    // remainder starts once something was typed. Measuring from the previous caret with none noted
    // still starts.
    const Case cases[] = {
        {"limit 0", {"She said", " today", "She said it was fine"}, 0, false},
        {"a space and one word after typing into a longer suggestion",
         {"She said", " today", "She said it was fine"},
         2,
         true},
        {"the same ending in a full stop", {"She said", " today.", "She said it was fine"}, 2, false},
        {"followed by spaces and a tab", {"She said", " today  \t", "She said it was fine"}, 2, true},
        {"followed by a no-break space", {"She said", " today\u00A0", "She said it was fine"}, 2, true},
        {"followed by a line feed", {"She said", " today\n", "She said it was fine"}, 2, false},
        {"ending in a colon", {"She said", " today:", "She said it was fine"}, 2, false},
        {"ending in a closing bracket", {"She said", " today]", "She said it was fine"}, 2, false},
        {"ending in a comma", {"She said", " today,", "She said it was fine"}, 2, true},
        {"continuing a word in the middle", {"She said", "day", "She said it was fine to"}, 2, false},
        {"a word after a line that ends in a space", {"She said", "today", "She said it was fine "}, 2, true},
        {"three words with the limit 2", {"She said", " fine for today", "She said it was"}, 2, false},
        {"three words with the limit 3", {"She said", " fine for today", "She said it was"}, 3, true},
        {"nothing typed since the result", {"She said", " today", "She said"}, 2, false},
        {"the line behind the result's", {"She said it", " today", "She said"}, 2, false},
        {"an empty remainder after typing", {"She said", "", "She said it was fine today"}, 2, true},
        {"a blank remainder after typing", {"She said", " \t", "She said it was fine today"}, 2, true},
        {"an empty remainder with nothing typed", {"She said", "", "She said"}, 2, false},
        {"from the previous caret, typed on",
         {"She said", "today", "She said it was fine ", true},
         2,
         true,
         "She said it was fine"},
        {"from the previous caret, deleted",
         {"She said", " today", "She said it was", true},
         2,
         false,
         "She said it was fine"},
        {"from the previous caret, none kept", {"She said", " today", "She said it was fine", true}, 2, true},
        {"from the previous caret, unchanged",
         {"She said", " today", "She said it was fine", true},
         2,
         false,
         "She said it was fine"},
    };
    // Requests pile up over the rows, so the expected count is a running total: a row that starts
    // must add exactly one generation and a refused row none. No previous result is served here,
    // so these generations end without a swap.
    int generations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionManager::stitchWordLimitSetting().setValue(c.wordLimit);
        // Clears the caret noted by an earlier row, so that a row without `previousLine` really
        // has none.
        sessionOf(*manager_).shown.noteCaret(std::nullopt);
        if (c.previousLine) sessionOf(*manager_).shown.noteCaret(caretAfter(*c.previousLine));
        EXPECT_EQ(stitch(c.shown), c.starts);
        EXPECT_EQ(startedInFlight_, c.starts) << "the mark is set when a task starts";
        generations += c.starts ? 1 : 0;
        EXPECT_EQ(static_cast<int>(requests_.size()), generations);
        EXPECT_FALSE(manager_->stitchRecomputeInFlight) << "and cleared when it ends";
    }
}

TEST_F(StitchRecomputeTest, WhatTheManagerHoldsCanStopAStitch) {
    struct Case {
        const char* name;
        // Puts the manager into the one state that should keep the stitch from starting.
        std::function<void(CompletionManager&)> take;
    };
    const Case cases[] = {
        {"a stitch already running", [](CompletionManager& m) { m.stitchRecomputeInFlight = true; }},
        {"an insertion still being confirmed",
         [](CompletionManager& m) {
             // The state's second list has an entry here, which is what blocks the stitch. The
             // later test with an insertion in progress leaves that list empty, and its stitches
             // do start.
             sessionOf(m).insertion.beginInsertion(CompletionManager::InsertionSession{
                 IRC::SessionState{" today", {IRC::EM{}}, "She said it was fine"}, {}, std::nullopt});
         }},
        {"no field context", [](CompletionManager& m) { m.context.withLock([](auto& held) { held.reset(); }); }},
        // No generation manager can be built without a prompt coordinator.
        {"no generation manager", [](CompletionManager& m) { m.promptCoordinator.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new manager, because `take` does lasting damage such as dropping the
        // coordinator or the context. Only what the start looks at is set up again, since no row
        // gets as far as a swap.
        manager_ =
            std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4, collaborators_.forManager());
        manager_->model = Model::load(testing::specNamed("tiny-llama3"));
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager_->promptCoordinator = coordinator;
        manager_->active = true;
        manager_->context.withLock([](auto& held) { held = PromptCoordinator::Context(); });
        // Only the first row begins with the mark set. No task stands behind it, so the mark
        // staying set shows that a refused call does not clear a mark it did not set.
        const bool wasRunning = c.name == std::string("a stitch already running");
        c.take(*manager_);
        EXPECT_FALSE(stitch({"She said", " today", "She said it was fine"}));
        EXPECT_EQ(manager_->stitchRecomputeInFlight, wasRunning) << "a running stitch keeps its mark";
        EXPECT_TRUE(requests_.empty());
    }
}

TEST_F(StitchRecomputeTest, ASecondCallWhileTheFirstTaskRunsDoesNotStart) {
    // Left empty until the second call has been made. The comparison with false below therefore
    // also fails if that call never ran.
    std::optional<bool> second;
    // The engine runs on the generation executor; the second call is made on the actor while the
    // first task waits for it.
    during_ = [&] {
        // The call is queued from the engine and runs on the actor while the first task is still
        // waiting. No key has been delivered since the first start, so the mark alone is enough to
        // refuse it.
        CompletionManagerActor::shared().enqueue([&] {
            const Result served = resultFor("She said", {" today"});
            second = manager_->startStitchRecompute(served, false, " today", tokensOf(" today"), "She said it was fine",
                                                    bytesOf("She said it was fine"), caretAfter("She said it was fine"),
                                                    field_, 8);
        });
    };
    EXPECT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    EXPECT_EQ(second, false);
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_FALSE(manager_->stitchRecomputeInFlight);
}

// A key delivered after the start and before the decode goes first: the stitch decodes nothing,
// swaps nothing in and clears its mark, so that the key's cycle can start the next one.
TEST_F(StitchRecomputeTest, AKeyDeliveredBeforeTheDecodeBeginsSkipsIt) {
    // A previous result that the stitch could replace is in place, so the missing swap below can
    // only come from the delivered key.
    previousResult("She said", " it was fine today");
    bool started = false;
    CompletionManagerActor::shared().enqueue([&] {
        started = manager_->startStitchRecompute(resultFor("She said", {" today"}), false, " today", tokensOf(" today"),
                                                 "She said it was fine", bytesOf("She said it was fine"),
                                                 caretAfter("She said it was fine"), field_, 7);
        // Counted in the same actor job as the start. The stitch has taken its count by then, and
        // its task gets its turn on the actor only after this job, so it finds a higher count
        // before it decodes.
        manager_->deliveredKeyCount->fetch_add(1);
    });
    runtime.runUntilIdle();
    ASSERT_TRUE(started);
    EXPECT_TRUE(requests_.empty()) << "no decode";
    EXPECT_TRUE(telemetry_.collector->calls().generationDurations.empty());
    // The served line is still "She said". A swap would have made it "She said it was fine".
    EXPECT_EQ(textOf(sessionOf(*manager_).shown.servedResult()->userInputLastLine), "She said");
    EXPECT_EQ(reads_, 0) << "no cycle ran";
    EXPECT_FALSE(manager_->stitchRecomputeInFlight);
}

// A key delivered while the model works for one stitch lets the key's cycle start another; the
// earlier one's continuation is dropped, the latest one swaps in and clears the mark.
TEST_F(StitchRecomputeTest, AKeyDeliveredWhileTheModelWorksLetsTheNextStitchStartAndOnlyTheLatestSwapsIn) {
    previousResult("She said", " it was fine today");
    std::optional<bool> second;
    during_ = [&] {
        during_ = nullptr;
        // The key is counted before the second start is queued. That order is what separates this
        // test from the refused second call above: the mark is still set, but the stitch it
        // belongs to is out of date.
        manager_->deliveredKeyCount->fetch_add(1);
        CompletionManagerActor::shared().enqueue([&] {
            EXPECT_TRUE(manager_->stitchRecomputeInFlight);
            second = manager_->startStitchRecompute(
                resultFor("She said", {" today"}), false, " today", tokensOf(" today"), "She said it was fine",
                bytesOf("She said it was fine"), caretAfter("She said it was fine"), field_, 8);
        });
    };
    // The first generation takes " first" and the second takes " second". If the dropped stitch
    // swapped in after all, " first" would show up in the result checked below.
    answers_ = {{tzsOf(" first")}, {tzsOf(" second")}};
    ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    EXPECT_EQ(second, true);
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_EQ(reads_, 1) << "one cycle ran, after the latest swap";
    ASSERT_TRUE(previousAtRead_);
    EXPECT_EQ(textOf(previousAtRead_->completions.front().tokenizedString.bytes()), " today second");
    EXPECT_FALSE(manager_->stitchRecomputeInFlight);
}

// ---- What the stitch asks the engine for -----------------------------------------------------------

TEST_F(StitchRecomputeTest, TheStitchedPromptIsTheBuiltOneFollowedByTheTypedTailAndTheRemainder) {
    const std::string line = "She said it was fine";
    const std::string remaining = " today";
    ASSERT_TRUE(stitch({"She said", remaining, line}));
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(ranOnGenerationExecutor_);

    const std::shared_ptr<GenerationManager> generation = engine();
    ASSERT_TRUE(generation);
    // Builds the plain prompt again from the same context, caret line and ID, as the reference
    // that the stitched prompt is split against.
    const std::optional<PromptCoordinator::PAR> built = onActor([&] {
        return manager_->promptCoordinator->buildPrompt(*manager_->context.value(), caretAfter(line),
                                                        generation->tokenizer, false, 7);
    });
    ASSERT_TRUE(built);
    const GenerationManager::GenerateRequest& request = requests_.front();
    // Must hold before the request is sliced, because both ranges below step
    // `built->promptTokens.size()` tokens into it.
    ASSERT_GT(request.promptTokens.size(), built->promptTokens.size());
    const std::vector<std::int32_t> head(request.promptTokens.begin(),
                                         request.promptTokens.begin() + built->promptTokens.size());
    EXPECT_EQ(head, built->promptTokens);
    const std::vector<std::int32_t> tail(request.promptTokens.begin() + built->promptTokens.size(),
                                         request.promptTokens.end());
    // The tail is compared as text and not as tokens, so the check does not depend on how the
    // typed part and the remainder are divided into tokens. It has to read as the required prefix
    // directly followed by " today".
    const std::optional<std::string> typedAhead =
        onActor([&] { return generation->tokenizer.detokenize(tail, false, false); });
    EXPECT_EQ(typedAhead, built->completionRequest.requiredPrefix.value_or("") + remaining);
    EXPECT_FALSE(built->completionRequest.requiredPrefix.value_or("").empty()) << "the prompt heals the typed word";

    EXPECT_FALSE(request.requiredPrefixBytes) << "the typed tail is part of the prompt";
    // The three expansion limits are carried over unchanged from the built completion request.
    // Only the prompt, the required prefix and the length budget differ for a stitch.
    EXPECT_EQ(request.expansionLimit, built->completionRequest.expansionLimit);
    EXPECT_EQ(request.prefixExpansionLimit, built->completionRequest.prefixExpansionLimit);
    EXPECT_EQ(request.transitionExpansionLimit, built->completionRequest.transitionExpansionLimit);
    EXPECT_EQ(request.generationID, 7u);
    EXPECT_EQ(request.sessionEpoch, generation->fieldSessionState.value().epoch);
    // Only a key delivered after the start stops the stitch's generation.
    ASSERT_TRUE(request.progressCheck);
    // The order matters: the check is called once with the count as it was at the start and once
    // after a key is added. It reads the live count on each call, so one callback gives both
    // answers.
    EXPECT_EQ(request.progressCheck().kind, GenerationManager::Progress::Kind::carryOn);
    manager_->deliveredKeyCount->fetch_add(1);
    EXPECT_EQ(request.progressCheck().kind, GenerationManager::Progress::Kind::stop);
}

TEST_F(StitchRecomputeTest, TheBudgetIsTheCompletionLengthLessTheRemaindersTokensAndAtLeastOne) {
    const std::shared_ptr<GenerationManager> generation = engine();
    ASSERT_TRUE(generation);
    // Counts with the engine's own tokenizer, which the budget depends on.
    const auto tokenCount = [&](const std::string& text) {
        return onActor([&] { return generation->tokenizer.tokenize(text, false, false).size(); });
    };
    // One word a token: five words are five tokens, also with the leading spaces dropped.
    const std::string five = " one two three four five";
    const std::string one = " one";
    // Guards the numbers in the table: if the model's tokenizer split these words differently, the
    // budgets below would be wrong for a reason that has nothing to do with the stitch.
    ASSERT_EQ(tokenCount("one two three four five"), 5u);
    ASSERT_EQ(tokenCount("one"), 1u);
    struct Case {
        const char* name;
        std::int64_t maxLength;
        std::string remaining;
        // Only high enough for the remainder to pass the start check. It has no part in the
        // budget.
        std::int64_t wordLimit;
        int budget;
    };
    // The budget is the maximum length less the remainder's tokens, but at least 1. Five tokens
    // against 4 would give -1 and are raised to 1, against 10 they leave 5, and one token against
    // 4 leaves 3. The remainder "   one" also counts as one token and leaves 3. An empty or blank
    // remainder costs nothing, so the full 4 or 7 stays.
    const Case cases[] = {
        {"five tokens against 4", 4, five, 5, 1},
        {"five tokens against 10", 10, five, 5, 5},
        {"one token against 4", 4, one, 2, 3},
        // Each leading space is a word unit of its own.
        {"leading spaces are not counted", 4, "   one", 3, 3},
        {"an empty remainder", 4, "", 2, 4},
        {"only spaces", 7, "  ", 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so that the single request checked below belongs to this row.
        requests_.clear();
        CompletionManager::stitchWordLimitSetting().setValue(c.wordLimit);
        BatteryPowerManager::Hooks hooks;
        hooks.maxCompletionLength = [length = c.maxLength] { return length; };
        // The hook has to stay installed until the stitch has run, because the length is read on
        // the way. Leaving the loop body takes it out again before the next row installs its own.
        ScopedInstall<BatteryPowerManager::Hooks> battery{&BatteryPowerManager::installHooks, hooks};
        ASSERT_TRUE(stitch({"She said", c.remaining, "She said it was fine"}));
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_EQ(requests_.front().maxCompletionLength, c.budget);
    }
}

// ---- What the task swaps in ----------------------------------------------------------------------

TEST_F(StitchRecomputeTest, ALongerContinuationThatStillFitsReplacesThePreviousResultAndRunsAFollowUp) {
    // After the typed " it was fine", this result has " today" left. The stitched " today again"
    // begins with that and is longer, which is what allows the swap.
    previousResult("She said", " it was fine today");
    // Gives the memo an entry, so that finding it empty below proves the swap cleared it.
    manager_->correctionMemo.record(ACS::Clean{}, {bytesOf("She said it was "), "fine", " "});
    // One generation with two continuations. Only the first is joined to the shown text, so " too"
    // must not appear in the swapped result.
    answers_ = {{tzsOf(" again"), tzsOf(" too")}};
    const std::uint64_t runs = manager_->updateCycleRunCount;
    const std::uint64_t cycle = Signposts::cycleCounter.load();

    ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    EXPECT_EQ(reads_, 1) << "one cycle ran after the swap";
    ASSERT_TRUE(previousAtRead_);
    // Checks the copy from the follow-up's field read, since the cycle may already have cleared
    // the manager's own result.
    const Result& swapped = *previousAtRead_;
    EXPECT_EQ(textOf(swapped.userInputLastLine), "She said it was fine");
    ASSERT_EQ(swapped.completions.size(), 1u) << "the stitched continuation alone";
    EXPECT_EQ(textOf(swapped.completions.front().tokenizedString.bytes()), " today again");
    EXPECT_EQ(swapped.completions.front().tokenizedString.tokens.size(), 2u)
        << "the shown tokens, then the generated ones";
    EXPECT_FALSE(swapped.autocorrect);
    EXPECT_TRUE(swapped.wordAlternatives.empty());
    EXPECT_FALSE(swapped.scoringPrompt);
    EXPECT_TRUE(manager_->correctionMemo.entries.empty());

    // The run count goes up by one while the signpost counter stays put. The two together tell a
    // follow-up from a new cycle.
    EXPECT_EQ(manager_->updateCycleRunCount, runs + 1);
    EXPECT_EQ(Signposts::cycleCounter.load(), cycle) << "as a follow-up, which keeps the cycle number";
    EXPECT_FALSE(manager_->stitchRecomputeInFlight);
}

// A type-through key at a word end: when the staged result already holds the remaining
// suggestion and more, its continuation is joined on without a decode.
TEST_F(StitchRecomputeTest, AStagedResultThatHoldsTheCharactersIsJoinedOnWithoutADecode) {
    struct Case {
        const char* name;
        std::string stagedLine;
        std::string stagedCompletion;
        // What the staged text has beyond the caret line. "She said" with " it was fine today as
        // well" has " today as well" after "She said it was fine", which begins with the shown "
        // today" and goes further, so it is used. Text that stops at " today" adds nothing, and
        // the stitch decodes.
        std::optional<std::string> joined;  // none: the stitch decodes
    };
    const Case cases[] = {
        {"staged for an earlier line", "She said", " it was fine today as well", " today as well"},
        {"staged for the caret line", "She said it was fine", " today, she said", " today, she said"},
        {"ending in the middle of a token", "She said", " it was fine today againstall", " today againstall"},
        {"ending with the remainder", "She said", " it was fine today", std::nullopt},
        {"ending within the remainder", "She said", " it was fine to", std::nullopt},
        {"gone another way", "She said", " it was good today", std::nullopt},
        {"for a line the caret line does not follow", "He said", " it was fine today as well", std::nullopt},
        {"for a line past the caret", "She said it was fine today", " as well", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests_.clear();
        // Both records are reset for each row. A copy left from the row before could otherwise
        // pass for this row's swap.
        reads_ = 0;
        previousAtRead_.reset();
        previousResult("She said", " it was fine today");
        // Staged just before the stitch, next to the served result. The served one is the same in
        // each row, so only the staged one decides between joining and decoding.
        sessionOf(*manager_).decode.stage(CompletionManager::SR{resultFor(c.stagedLine, {c.stagedCompletion})});
        ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
        EXPECT_EQ(requests_.size(), c.joined ? 0u : 1u) << "a generation";
        EXPECT_EQ(reads_, 1) << "one cycle ran after the swap";
        ASSERT_TRUE(previousAtRead_);
        EXPECT_EQ(textOf(previousAtRead_->userInputLastLine), "She said it was fine");
        // Rows that decode get the engine's default answer, so " again" after the remainder shows
        // where the text came from.
        EXPECT_EQ(textOf(previousAtRead_->completions.front().tokenizedString.bytes()),
                  c.joined.value_or(" today again"));
        EXPECT_FALSE(manager_->stitchRecomputeInFlight);
    }
}

TEST_F(StitchRecomputeTest, NothingIsSwappedInWhenTheResultNoLongerFitsWhatIsShown) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> previous;
        std::vector<TZS> answer;
    };
    // Each row starts and fails only at the swap. After the typed line, " it was fine today again"
    // leaves " today again", which equals the stitched text and is not shorter, so it stays. " it
    // was good" does not lead to the typed line at all.
    const Case cases[] = {
        {"no previous result", std::nullopt, {tzsOf(" again")}},
        {"already as long as the stitched one", std::pair("She said", " it was fine today again"), {tzsOf(" again")}},
        {"already longer", std::pair("She said", " it was fine today once more"), {tzsOf(" again")}},
        {"another text than the stitched one", std::pair("She said", " it was good"), {tzsOf(" again")}},
        {"the generation yields nothing", std::pair("She said", " it was fine today"), {}},
        {"its first continuation has no tokens", std::pair("She said", " it was fine today"), {tzsOf("")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the result of the row before, so that the row without a previous result really
        // begins with none.
        sessionOf(*manager_).shown.forgetServedResult();
        if (c.previous) previousResult(c.previous->first, c.previous->second);
        // Copied before the stitch, to compare line and first completion afterwards. In the first
        // row both sides are empty, and only the presence check applies.
        const std::optional<Result> before = sessionOf(*manager_).shown.servedResult();
        answers_ = {c.answer};
        const std::uint64_t runs = manager_->updateCycleRunCount;
        ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
        EXPECT_EQ(sessionOf(*manager_).shown.servedResult().has_value(), before.has_value());
        if (before && sessionOf(*manager_).shown.servedResult()) {
            EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->userInputLastLine, before->userInputLastLine);
            EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->completions.front().tokenizedString,
                      before->completions.front().tokenizedString);
        }
        EXPECT_EQ(manager_->updateCycleRunCount, runs) << "no cycle runs";
        EXPECT_FALSE(manager_->stitchRecomputeInFlight);
    }
}

TEST_F(StitchRecomputeTest, AChangeWhileTheModelWorksLeavesWhatIsShown) {
    struct Case {
        const char* name;
        // Runs in the middle of the generation, after the stitch was allowed to start and before
        // its result comes back. The checks at the start cannot catch these changes, so the task
        // has to look again before it swaps.
        std::function<void(CompletionManager&)> change;
    };
    const Case cases[] = {
        {"the person moved to another field",
         [](CompletionManager& m) {
             m._observedUIElement.withLock([](auto& held) { held.setValue(AXUIElement::makeOpaque("other")); });
         }},
        {"the field is no longer observed",
         [](CompletionManager& m) { m._observedUIElement.withLock([](auto& held) { held.setValue(std::nullopt); }); }},
        {"completions were switched off", [](CompletionManager& m) { m.active = false; }},
        {"the generation failed", [](CompletionManager&) { throw std::runtime_error("decode failed"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the row before changed: one row switches completions off and two others
        // change the observed element.
        manager_->active = true;
        manager_->_observedUIElement.withLock([this](auto& held) { held.setValue(field_); });
        previousResult("She said", " it was fine today");
        during_ = [this, change = c.change] { change(*manager_); };
        const std::uint64_t runs = manager_->updateCycleRunCount;
        ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
        ASSERT_TRUE(sessionOf(*manager_).shown.servedResult());
        // The line tells whether a swap took place: it stays "She said" here and would be "She
        // said it was fine" after one.
        EXPECT_EQ(textOf(sessionOf(*manager_).shown.servedResult()->userInputLastLine), "She said");
        EXPECT_EQ(manager_->updateCycleRunCount, runs) << "no cycle runs";
        EXPECT_FALSE(manager_->stitchRecomputeInFlight);
    }
}

TEST_F(StitchRecomputeTest, AFieldThatWasNotObservedWhenTheStitchStartedMayStayUnobserved) {
    // The helper still passes `field_` to the stitch, yet the swap goes through. The comparison is
    // therefore between the element observed at the start and the one observed now, not with the
    // element passed in.
    manager_->_observedUIElement.withLock([](auto& held) { held.setValue(std::nullopt); });
    previousResult("She said", " it was fine today");
    ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    ASSERT_TRUE(previousAtRead_) << "two absent elements are the same field";
    EXPECT_EQ(textOf(previousAtRead_->userInputLastLine), "She said it was fine");
}

TEST_F(StitchRecomputeTest, AManagerReleasedWhileTheModelWorksIsNotTouched) {
    previousResult("She said", " it was fine today");
    // Watches the manager without owning it, so it does not keep alive what the test wants to see
    // released.
    std::weak_ptr<CompletionManager> weak = manager_;
    // Drops the fixture's pointer in the middle of the generation. If the waiting task held an
    // owning pointer of its own, the manager would survive this and the weak pointer would not
    // expire.
    during_ = [this] { manager_.reset(); };
    ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(weak.expired()) << "the task does not keep the manager";
    EXPECT_EQ(reads_, 0) << "no cycle ran";
}

TEST_F(StitchRecomputeTest, AnInsertionInProgressGetsOnlyTheGeneratedTail) {
    struct Case {
        const char* name;
        std::string sessionRemaining;
        std::string answer;
        std::string expectedRemaining;  // after a swap
        bool cycleRuns;
    };
    // The shown text is " fine for now" and the engine adds " again". A session that still has "
    // for now" to insert holds the end of the shown text, so it gets just the new tail and becomes
    // " for now again". " for later" is not that end, so the session is left alone.
    const Case cases[] = {
        {"the remaining text is the end of the shown one", " for now", " again", " for now again", true},
        {"the remaining text is all of the shown one", " fine for now", " again", " fine for now again", true},
        {"the remaining text is not the end of the shown one", " for later", " again", "", false},
        // The accent joins the shown text's last letter: the shown text is no longer a start of it.
        {"the stitched text no longer begins with the shown one", " for now", "\u0301 again", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // " fine for now" is three words, so the limit has to be at least 3 for these stitches to
        // start.
        CompletionManager::stitchWordLimitSetting().setValue(3);
        // The session has text left, but its second list is empty, so it does not block the start.
        sessionOf(*manager_).insertion.beginInsertion(CompletionManager::InsertionSession{
            IRC::SessionState{c.sessionRemaining, {}, "She said it was"}, {}, std::nullopt});
        previousResult("She said", " it was fine for now");
        answers_ = {{tzsOf(c.answer)}};
        const std::uint64_t runs = manager_->updateCycleRunCount;
        // The read count is not reset between rows, so each row compares against the value it
        // began with.
        const int reads = reads_;
        ASSERT_TRUE(stitch({"She said", " fine for now", "She said it was"}));
        EXPECT_EQ(manager_->updateCycleRunCount, runs + (c.cycleRuns ? 1 : 0));
        EXPECT_EQ(reads_, reads + (c.cycleRuns ? 1 : 0)) << "the follow-up reads the field";
        // What the follow-up cycle found, or what is left when none ran.
        const std::optional<CompletionManager::InsertionSession>& session =
            c.cycleRuns ? sessionAtRead_ : sessionOf(*manager_).insertion.openSession();
        const std::optional<Result>& previous =
            c.cycleRuns ? previousAtRead_ : sessionOf(*manager_).shown.servedResult();
        ASSERT_TRUE(session);
        // Without a swap the session must keep exactly the text it had. `expectedRemaining` is
        // left empty in those rows and is not used.
        EXPECT_EQ(session->state.remainingText, c.cycleRuns ? c.expectedRemaining : c.sessionRemaining);
        ASSERT_TRUE(previous);
        EXPECT_EQ(textOf(previous->userInputLastLine), "She said")
            << "a swap changes the session or the previous result, never both";
        EXPECT_FALSE(manager_->stitchRecomputeInFlight);
    }
}

TEST_F(StitchRecomputeTest, AnInsertionSessionWithNothingLeftCountsAsNone) {
    // An open session with no remaining text. If it counted as an insertion in progress, the tail
    // would go to the session and the previous result would stay at "She said".
    sessionOf(*manager_).insertion.beginInsertion(
        CompletionManager::InsertionSession{IRC::SessionState{"", {}, "She said it was fine"}, {}, std::nullopt});
    previousResult("She said", " it was fine today");
    ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    ASSERT_TRUE(previousAtRead_);
    EXPECT_EQ(textOf(previousAtRead_->userInputLastLine), "She said it was fine");
    EXPECT_EQ(textOf(previousAtRead_->completions.front().tokenizedString.bytes()), " today again");
}

TEST_F(StitchRecomputeTest, TheGenerationsDurationGoesToTheGenerationFamily) {
    previousResult("She said", " it was fine today");
    ASSERT_TRUE(stitch({"She said", " today", "She said it was fine"}));
    // The recorder starts empty with each fixture, so one stitch with one generation must leave
    // exactly one duration. The test for a key delivered before the decode checks the opposite,
    // that none is recorded.
    const std::vector<double> durations = telemetry_.collector->calls().generationDurations;
    ASSERT_EQ(durations.size(), 1u);
    // Only the sign is checked: a duration of zero is accepted.
    EXPECT_GE(durations[0], 0);
}

}  // namespace
}  // namespace quillet
