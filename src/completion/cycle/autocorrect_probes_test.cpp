// The autocorrect probes, the previous-result reuse, the autocorrect-only result and the served
// correction on a generated model and the simulated spelling checker.
#include <gtest/gtest.h>
#include <llama.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/cycle/autocorrect_probe_log.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/cycle_counter.h"
#include "foundation/outside_input.h"
#include "foundation/text/text_normalization.h"
#include "generation/generation_error.h"
#include "generation/generation_manager.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_exception.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::tzsOf;
using Call = sim::SimSpellChecker::Call;
using Correction = CompletionManager::Correction;
using Reuse = CompletionManager::PreviousCompletionReuse;
using Resolution = CompletionManager::ServedAutocorrectResolution;

// A named value: a braced temporary handed to a coroutine parameter is not safe with GCC 12.
PromptCoordinator::Context noContext() { return PromptCoordinator::Context(); }

// The flag is set before the text is added, because withTextUpToCursor takes the attributes as
// input and its return value is what the tests pass on. Each caret built here therefore sits at
// the end of its line.
CursorAttributes caretAfter(const std::string& text) {
    CursorAttributes attributes;
    attributes.isAtEndOfLine = true;
    return CursorAttributes::withTextUpToCursor(attributes, text);
}

// Fixture that puts a manager with a tiny model on the simulated spelling checker. Checks run as
// tasks on CompletionManagerActor, and nothing proceeds until the runtime is driven, so the
// helpers below start the work and then run it to idle.
class AutocorrectProbesTest : public sim::SimTest {
protected:
    // "teh" and "tomorow" are absent from the list and so count as misspelt, while their
    // neighbours give the checker something to guess. "willet" is listed, so a correction of that
    // word does not depend on it being unknown.
    void SetUp() override {
        spelling().setWords("en", {"i", "saw", "the", "cat", "then", "them", "they", "tea", "ten", "see", "you",
                                   "tomorrow", "sorrow", "world", "willet"});
        manager_->model = Model::load(testing::specNamed("tiny-llama3"));
        ASSERT_TRUE(manager_->model);
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager_->promptCoordinator = coordinator;
        manager_->active = true;
        testing::useModelThreads();
        // The engine is fetched on the actor. The enqueue merely schedules the call, so engine_
        // stays null until runUntilIdle has returned and must not be read before then.
        CompletionManagerActor::shared().enqueue([this] { engine_ = manager_->generationManager(); });
        runtime.runUntilIdle();
        ASSERT_TRUE(engine_);
    }
    // The settings are reached through static accessors, so a margin or switch left set would
    // carry over into the next test. The reference context was created from the manager's model
    // and has to be freed here, while manager_ still keeps that model alive.
    void TearDown() override {
        AutocorrectSettings::autocorrectEnabled().reset();
        AutocorrectSettings::autocorrectDisplayEnabled().reset();
        AutocorrectSettings::autocorrectScoreMargin().reset();
        AutocorrectSettings::previousWordCheckAfterPunctuation().reset();
        if (reference_) llama_free(reference_);
    }

    sim::SimSpellChecker& spelling() { return sim.system().spelling(); }
    // The language hypothesis is registered for this exact text, so a helper that checks another
    // text has to register that one as well.
    void english(const std::string& text) { sim.system().languageRecognition().scriptHypotheses(text, {{"en", 0.99}}); }
    // Counts decodes in the engine's own memory. An unchanged count across a call shows that the
    // answer came from the memo or the rules, not from the model. Decodes in reference_ do not add
    // to it.
    std::uint64_t decodeCalls() const { return engine_->kvCache->memory().decodeStats().calls; }
    int spellingChecks() { return spelling().callCount(Call::checkString); }

    // Cancellation is requested before the runtime runs, so a cancelled body meets it from its
    // start. The runtime goes idle before this returns, which is why bodies may capture the
    // caller's locals by reference. An exception from the body comes out of get().
    template <class T, class Body>
    T run(Body body, bool cancelled = false) {
        auto task = Task<T>::spawn(CompletionManagerActor::shared(), std::move(body));
        if (cancelled) task.cancel();
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.get();
    }
    Correction previousWord(const std::string& text, bool cancelled = false) {
        english(text);
        return run<Correction>(
            [this, text]() -> Task<Correction> {
                co_return co_await manager_->probeAutocorrect(text, noContext(), std::nullopt, 0);
            },
            cancelled);
    }
    // The word under test is whatever trailingWord finds at the end of the text, so the text must
    // end in a word. If it does not, the expectation fails and value_or keeps the empty optional
    // from being dereferenced.
    Correction midWord(const std::string& text, std::string reference = "",
                       std::optional<std::vector<std::int32_t>> scoringPrompt = std::nullopt) {
        english(text);
        const std::optional<std::string> word = ACS::trailingWord(text);
        EXPECT_TRUE(word) << "no word at the end";
        return run<Correction>([=, this]() -> Task<Correction> {
            co_return co_await manager_->scoreAutocorrectCandidates(reference, word.value_or(""), text, noContext(),
                                                                    std::nullopt, scoringPrompt);
        });
    }
    // Tells a remembered "nothing to correct" from a memo that is merely empty. Failed and
    // cancelled checks must leave the latter, so a missing correction alone does not prove a
    // verdict.
    bool remembersClean() const {
        for (const auto& entry : manager_->correctionMemo.entries) {
            if (std::holds_alternative<ACS::Clean>(entry.second)) return true;
        }
        return false;
    }

    // The prompt the probes score after, built here the way a check builds it.
    std::vector<std::int32_t> scoringPromptFor(const std::string& textBeforeWord, const std::string& textBeforeCaret) {
        CursorAttributes snapshot;
        snapshot.cursorRect = CGRect{};
        snapshot.isAtEndOfLine = true;
        // The snapshot first receives the normalized text up to the caret and then just the part
        // before the word. The prompt thus stops ahead of the word, and the typed word and each
        // candidate can be scored as rival continuations of the same context.
        snapshot = CursorAttributes::withTextUpToCursor(snapshot, normalizedForPrompt(textBeforeCaret));
        snapshot = CursorAttributes::withTextUpToCursor(snapshot, textBeforeWord);
        // The prompt is built from a local copy, not from the coordinator object the manager uses
        // for its own checks.
        const PromptCoordinator copy = *manager_->promptCoordinator;
        auto prompt = copy.buildPrompt({}, snapshot, engine_->tokenizer, true, 0);
        EXPECT_TRUE(prompt);
        return prompt ? prompt->promptTokens : std::vector<std::int32_t>{};
    }
    // A direct log-softmax over full decodes of the context and each prefix of the text's tokens.
    double directScore(const std::vector<std::int32_t>& context, const std::string& text) {
        // The context is created on first use and kept for later calls. It is separate from the
        // engine's, so these decodes neither touch the engine's cache nor count in decodeCalls().
        // The batch size equals the context size, so a whole prefix goes through in one decode.
        if (!reference_) {
            llama_context_params params = llama_context_default_params();
            params.n_ctx = 2048;
            params.n_batch = 2048;
            params.n_seq_max = 1;
            params.n_threads = 1;
            params.n_threads_batch = 1;
            reference_ = llama_init_from_model(manager_->model->model(), params);
        }
        const int vocabulary = engine_->tokenizer.vocabularySize();
        double total = 0;
        std::vector<std::int32_t> prefix = context;
        // The text's score is the sum of its tokens' log-probabilities, each conditioned on the
        // context and the tokens before it. For two tokens that is log p(t1 | context) + log p(t2
        // | context, t1). A text without tokens scores 0.
        for (const std::int32_t token : engine_->tokenizer.tokenize(text, false, false)) {
            // Each round decodes the full prefix again, so the previous round's cells must go
            // first. Otherwise the batch would be placed after them and the context would appear
            // twice.
            llama_memory_clear(llama_get_memory(reference_), true);
            llama_batch batch = llama_batch_get_one(prefix.data(), static_cast<int>(prefix.size()));
            EXPECT_EQ(llama_decode(reference_, batch), 0);
            // Index -1 is the row of the last decoded token, which holds the prediction for the
            // token about to be scored.
            const float* row = llama_get_logits_ith(reference_, -1);
            // Subtracting the largest logit keeps each exponential at or below 1, so the sum
            // cannot overflow. With logits 100 and 98 the sum is 1 + e^-2, about 1.135, its
            // logarithm is about 0.127, and the two scores are about -0.127 and -2.127.
            float maxLogit = row[0];
            for (int i = 1; i < vocabulary; ++i) maxLogit = std::max(maxLogit, row[i]);
            double sum = 0;
            for (int i = 0; i < vocabulary; ++i) sum += std::exp(static_cast<double>(row[i] - maxLogit));
            total += static_cast<double>(row[token] - maxLogit) - std::log(sum);
            prefix.push_back(token);
        }
        return total;
    }

    // Both checks of the word (at the caret, then after a space) against scores computed
    // here; then, with the memo filled, the same calls again answer without the model.
    void expectVerdict(const std::string& textBeforeWord, const std::string& word) {
        english(textBeforeWord + word);
        // The candidates come from the same rules the probes use. Anything but guesses ends the
        // helper here, since there would be nothing to score.
        const ACS::SpellingOutcome guesses = ACS::checkPreviousWord(word, textBeforeWord);
        ASSERT_EQ(guesses.kind, ACS::SpellingOutcome::Kind::guesses);
        std::vector<std::string> candidates = guesses.guesses;
        // The list is cut to the number of guesses the probes may score, so a later guess cannot
        // become the expected winner.
        if (candidates.size() > ACS::kMaxGuesses) candidates.resize(ACS::kMaxGuesses);
        // Empty separators put the caret directly after the word and select the mid-word check; a
        // space selects the previous-word check.
        for (const std::string separators : {"", " "}) {
            const std::string text = textBeforeWord + word + separators;
            const std::vector<std::int32_t> prompt = scoringPromptFor(textBeforeWord, text);
            // The typed word and the candidates are both scored with a leading space, so they are
            // tokenized in the same form and their scores can be compared.
            const double typed = directScore(prompt, " " + word);
            double best = -std::numeric_limits<double>::infinity();
            std::string winner;
            for (const std::string& candidate : candidates) {
                const double score = directScore(prompt, " " + candidate);
                // A later candidate must lead by more than a thousandth to replace an earlier one.
                // Rounding noise between equal scores therefore does not move the expected winner,
                // and near ties stay with the earlier guess.
                if (score > best + 1e-3) {
                    best = score;
                    winner = candidate;
                }
            }
            for (const bool wins : {true, false}) {
                // The memo is emptied for each margin, because a verdict remembered from the
                // previous round would be returned without looking at the new margin.
                manager_->correctionMemo = ACS::CMM();
                // The margin is placed just either side of the measured lead. With typed at -9 and
                // best at -6 the lead is 3, so a margin of 2.9 lets the candidate win and 3.1
                // stops it. If the typed word scores higher than every candidate, the margin is
                // negative and the same comparison holds.
                AutocorrectSettings::autocorrectScoreMargin().setValue(best - typed + (wins ? -0.1 : 0.1));
                const Correction correction = separators.empty() ? midWord(text) : previousWord(text);
                ASSERT_EQ(correction.has_value(), wins) << "'" << separators << "'";
                const std::uint64_t calls = decodeCalls();
                EXPECT_EQ(separators.empty() ? midWord(text) : previousWord(text), correction);
                EXPECT_EQ(decodeCalls(), calls) << "remembered";
                // A losing round has no correction to read, so it checks the remembered clean
                // verdict and skips the field checks below.
                if (!wins) {
                    EXPECT_TRUE(remembersClean());
                    continue;
                }
                // The replacement carries the separators along: "the " after a space, but plain
                // "the" at the caret.
                EXPECT_EQ(correction->correctedWord, winner + separators);
                EXPECT_EQ(correction->source, separators.empty() ? ACS::ASrc::midWord : ACS::ASrc::previousWord);
                EXPECT_NEAR(*correction->originalLogprob, typed, 0.05);
                EXPECT_NEAR(*correction->correctedLogprob, best, 0.05);
            }
        }
    }

    // Members are constructed in declaration order and destroyed in reverse, so the models folder
    // is in place before the manager is created and outlives it.
    testing::ScopedModelsFolder models_;
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4);
    std::shared_ptr<GenerationManager> engine_;
    llama_context* reference_ = nullptr;
};

// The first score belongs to the typed word and the rest to candidates, and the result is an index
// into that same list. With -2.0 and a margin of 0.5 a candidate has to be strictly above -1.5. A
// NaN candidate is passed over, while a NaN typed score or an empty list gives no winner.
TEST(AutocorrectJudgementTest, ACandidateMustBeatTheTypedWordByTheMargin) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> scores;
        std::optional<std::size_t> best;
    };
    for (const Case& c : std::vector<Case>{
             {{-2.0, -1.6, -1.5}, std::nullopt},  // -1.5 only reaches the threshold
             {{-2.0, -1.4, -1.2}, 2},
             {{-2.0, -1.4, -1.4}, 1},  // a tie keeps the earlier candidate
             {{-2.0, nan, -1.0}, 2},
             {{nan, -1.0}, std::nullopt},
             {{-2.0}, std::nullopt},
             {{}, std::nullopt},
         }) {
        EXPECT_EQ(CompletionManager::bestScoredCandidate(c.scores, 0.5), c.best) << c.scores.size();
    }
}

TEST(AutocorrectProbeLogTest, TheDebugSwitchIsRefusedToOutsideInput) {
    // Without this flag the loop would pass unnoticed if the key were missing from the list.
    bool listed = false;
    for (const OutsideInputKey& key : CyclePreferenceKeys::outsideInput) {
        if (key.key == CyclePreferenceKeys::autocorrectProbeDebugLog) {
            listed = true;
            EXPECT_EQ(key.policy, OutsideInput::refused);
        }
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(AutocorrectProbeLog::lastCharacters("see you tomorow", 7), "tomorow");
    EXPECT_EQ(AutocorrectProbeLog::lastCharacters("ab", 20), "ab");
    EXPECT_EQ(CompletionManager::errorDescription(std::make_exception_ptr(CancellationError())), "cancelled");
    // The description is a fixed word, so the exception's message, which could contain typed text,
    // does not reach the log.
    EXPECT_EQ(CompletionManager::errorDescription(std::make_exception_ptr(std::runtime_error("typed secret"))),
              "exception");
}

TEST_F(AutocorrectProbesTest, WhichPreviousWordsAreChecked) {
    struct Case {
        std::string text;
        bool checked;
        bool afterPunctuation = true;
    };
    // The length cases sit on either side of the limit: 30 letters are checked and 31 are not. At
    // the other end, a single letter is skipped.
    const std::string thirtyOne(31, 'a');
    for (const Case& c : std::vector<Case>{
             {"I saw teh ", true},
             {"I saw teh\n", false},
             {"I saw teh      ", false},  // six spaces
             {"I saw teh     ", true},    // five
             {"I saw a ", false},
             {"I saw " + thirtyOne + " ", false},
             {"I saw " + std::string(30, 'a') + " ", true},
             {"I saw teh. ", false, false},
             {"I saw teh. ", true, true},
             {"I saw teh", false},  // the mid-word check's case
             {" ", false},
         }) {
        AutocorrectSettings::previousWordCheckAfterPunctuation().setValue(c.afterPunctuation);
        manager_->correctionMemo = ACS::CMM();
        // The call count is cumulative, so each case compares it with its own starting value.
        const int before = spellingChecks();
        previousWord(c.text);
        EXPECT_EQ(spellingChecks() > before, c.checked) << "'" << c.text << "'";
    }
}

TEST_F(AutocorrectProbesTest, AWordIsScoredOncePerPlace) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);  // any guess wins
    const Correction first = previousWord("I saw teh ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->source, ACS::ASrc::previousWord);
    EXPECT_EQ(first->lineBeforeWord, bytesOf("I saw "));
    // The original word includes the space typed after it, since a previous-word correction
    // replaces both.
    EXPECT_EQ(first->originalWord, "teh ");
    ASSERT_EQ(manager_->correctionMemo.entries.size(), 1u);

    const int checks = spellingChecks();
    const std::uint64_t calls = decodeCalls();
    EXPECT_EQ(previousWord("I saw teh "), first);
    EXPECT_EQ(spellingChecks(), checks);
    EXPECT_EQ(decodeCalls(), calls) << "no prompt load, no scoring";
    // Other separators are another key.
    previousWord("I saw teh, ");
    EXPECT_EQ(manager_->correctionMemo.entries.size(), 2u);
}

TEST_F(AutocorrectProbesTest, TheVerdictIsTheOneIndependentScoresAndTheMarginDecide) { expectVerdict("I saw ", "teh"); }

// A misspelt word at a line's end, checked by real hunspell: the probes reach the verdict that
// direct scores and the margin decide, and the memo answers the same word again without a
// model call.
TEST_F(AutocorrectProbesTest, RealHunspellVerdictsAndTheMemo) {
    // install returns the checker it replaces, which is put back at the end. A failed assertion
    // inside expectVerdict leaves just that helper, so the restoring line is still reached.
    const auto previous = NSSpellChecker::install(HunspellDictionaries::makeSpellChecker({}));
    expectVerdict("First line\nI will see you again ", "tomorow");
    NSSpellChecker::install(previous);
}

TEST_F(AutocorrectProbesTest, MidWordCorrectionAndItsMemo) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    const Correction correction = midWord("I saw teh");
    ASSERT_TRUE(correction);
    EXPECT_EQ(correction->source, ACS::ASrc::midWord);
    // Three backspaces remove the letters of "teh"; there is no separator to delete at the caret.
    EXPECT_EQ(correction->backspaceCount, 3);
    EXPECT_EQ(correction->lineBeforeWord, bytesOf("I saw "));
    EXPECT_TRUE(correction->originalLogprob && correction->correctedLogprob);
    const std::uint64_t calls = decodeCalls();
    EXPECT_EQ(midWord("I saw teh"), correction);
    EXPECT_EQ(decodeCalls(), calls);

    // A scoring prompt of no tokens is not loaded: a prompt is built instead.
    manager_->correctionMemo = ACS::CMM();
    EXPECT_TRUE(midWord("I saw teh", "", std::vector<std::int32_t>{}));

    // The word was answered a moment ago with a winning margin. The memo has to be emptied, or
    // that correction would be returned and the new margin would not be tried.
    manager_->correctionMemo = ACS::CMM();
    AutocorrectSettings::autocorrectScoreMargin().setValue(1000);
    EXPECT_FALSE(midWord("I saw teh"));
    EXPECT_TRUE(remembersClean());
    // A correctly spelt word is clean by the rules, without the model.
    const std::uint64_t before = decodeCalls();
    EXPECT_FALSE(midWord("I saw the"));
    EXPECT_EQ(decodeCalls(), before);
}

TEST_F(AutocorrectProbesTest, TheNearMissIsTheProductsNameWithoutTheModel) {
    // One count is taken before all the calls and compared at the end, so it covers both checks of
    // the near miss and the correctly written name.
    const std::uint64_t calls = decodeCalls();
    const Correction previous = previousWord("I use Willet ");
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->correctedWord, "Quillet ");
    const Correction mid = midWord("I use Willet");
    ASSERT_TRUE(mid);
    EXPECT_EQ(mid->correctedWord, "Quillet");
    EXPECT_FALSE(previousWord("I use Quillet "));
    EXPECT_EQ(decodeCalls(), calls);
}

TEST_F(AutocorrectProbesTest, FailuresAndCancellationLeaveNoCleanVerdict) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(1000);  // nothing wins
    // The simulated checker now throws on each spelling call; setting nullopt further down
    // restores normal answers. Both checks must turn the exception into no correction.
    spelling().raiseOn(Call::checkString, NSException(NSException::NSInternalInconsistencyException, "broken"));
    EXPECT_FALSE(previousWord("I saw teh "));
    EXPECT_FALSE(midWord("I saw teh"));
    EXPECT_TRUE(manager_->correctionMemo.entries.empty()) << "a failed check is not remembered";
    spelling().raiseOn(Call::checkString, std::nullopt);
    const int checks = spellingChecks();
    EXPECT_FALSE(previousWord("I saw teh ", /*cancelled=*/true));
    EXPECT_GT(spellingChecks(), checks) << "checked again";
    EXPECT_TRUE(manager_->correctionMemo.entries.empty()) << "a cancelled check leaves no clean verdict";
    // The same text, now neither failing nor cancelled, gets its clean verdict, so the earlier
    // attempts did not block a later one.
    EXPECT_FALSE(previousWord("I saw teh "));
    EXPECT_TRUE(remembersClean());
}

// ---- Reuse, autocorrect-only results and the served correction

TEST_F(AutocorrectProbesTest, WhenThePreviousResultIsReused) {
    AutocorrectSettings::autocorrectEnabled().setValue(false);  // no checks: only the matching
    struct Case {
        std::string name;
        std::vector<std::string> completions;
        std::string typed;
        Reuse::Kind kind;
        std::string matched = "";
        bool emojiResult = false;
    };
    const std::vector<Case> cases = {
        {"nothing typed", {" cat", " car"}, "I saw the", Reuse::Kind::reuse, " cat"},
        {"typed into the first", {" cat", " car"}, "I saw the c", Reuse::Kind::reuse, " cat"},
        {"typed into the second", {" cat", " car"}, "I saw the car", Reuse::Kind::notApplicable},
        {"whole first typed, a longer one still matches",
         {" cat", " cats"},
         "I saw the cat",
         Reuse::Kind::notApplicable},
        {"left the result", {" cat"}, "I saw the d", Reuse::Kind::notApplicable},
        {"deleted before the line", {" cat"}, "I saw th", Reuse::Kind::notApplicable},
        {"an empty first completion", {"", " cat"}, "I saw the", Reuse::Kind::reuse, ""},
        {"an empty one typed past", {"", " cat"}, "I saw the c", Reuse::Kind::reuse, " cat"},
        {"an emoji result", {" cat"}, "I saw the c", Reuse::Kind::reuse, " cat", true},
    };
    for (const Case& c : cases) {
        auto result = testing::resultFor("I saw the", c.completions);
        if (c.emojiResult) result.completionRequest.completionType.kind = EmojiCompletionType::Kind::emojiFixedSet;
        // The served result is given a correction and a word alternative so the checks below can
        // see that the reused copy drops them while the stored result keeps its alternative.
        result.autocorrect = ACS::ACR{};
        result.wordAlternatives = {"dog"};
        sessionOf(*manager_).shown.serve(result);
        const Reuse reuse = run<Reuse>([&]() -> Task<Reuse> {
            co_return co_await manager_->reusePreviousCompletion(caretAfter(c.typed), bytesOf(c.typed), noContext(), 0);
        });
        EXPECT_EQ(reuse.kind, c.kind) << c.name;
        // The completion and result are read just for the reuse kind; the other cases end here.
        if (reuse.kind != Reuse::Kind::reuse) continue;
        EXPECT_EQ(reuse.completion->tokenizedString.bytes(), bytesOf(c.matched)) << c.name;
        EXPECT_FALSE(reuse.result->autocorrect) << c.name;
        EXPECT_TRUE(reuse.result->wordAlternatives.empty()) << c.name;
        EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->wordAlternatives.size(), 1u)
            << "left unchanged: " << c.name;
    }
    sessionOf(*manager_).shown.forgetServedResult();
    const Reuse none = run<Reuse>([&]() -> Task<Reuse> {
        co_return co_await manager_->reusePreviousCompletion(caretAfter("I saw"), bytesOf("I saw"), noContext(), 0);
    });
    EXPECT_EQ(none.kind, Reuse::Kind::notApplicable);
}

TEST_F(AutocorrectProbesTest, ReuseWithAFreshCorrection) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    sessionOf(*manager_).shown.serve(testing::resultFor("I saw teh", {" cat"}));
    const auto reuse = [&](std::uint64_t token) {
        return run<Reuse>([&, token]() -> Task<Reuse> {
            co_return co_await manager_->reusePreviousCompletion(caretAfter("I saw teh"), bytesOf("I saw teh"),
                                                                 noContext(), token);
        });
    };
    // Behind the display: served without it, the cycle named, and the correction the one the
    // cycle then asks for.
    const std::uint64_t token = manager_->latestUpdateCycleToken;
    const Reuse first = run<Reuse>([&]() -> Task<Reuse> {
        co_return co_await manager_->reusePreviousCompletion(caretAfter("I saw teh"), bytesOf("I saw teh"), noContext(),
                                                             token, CompletionManager::CorrectionTiming::afterDisplay);
    });
    ASSERT_EQ(first.kind, Reuse::Kind::reuse);
    EXPECT_FALSE(first.result->autocorrect);
    // The mark records which cycle still owes a correction after the completion is displayed.
    EXPECT_EQ(sessionOf(*manager_).marks.correctionAfterDisplayToken(), token);
    EXPECT_TRUE(manager_->correctionMemo.entries.empty()) << "nothing was checked yet";
    const Correction late = run<Correction>([&]() -> Task<Correction> {
        co_return co_await manager_->reusedResultCorrection(caretAfter("I saw teh"), bytesOf("I saw teh"),
                                                            *first.result, noContext());
    });
    ASSERT_TRUE(late);
    EXPECT_EQ(late->source, ACS::ASrc::midWord);

    const Reuse shown = reuse(manager_->latestUpdateCycleToken);
    ASSERT_EQ(shown.kind, Reuse::Kind::reuse);
    ASSERT_TRUE(shown.result->autocorrect);
    EXPECT_EQ(shown.result->autocorrect->source, ACS::ASrc::midWord);

    AutocorrectSettings::autocorrectDisplayEnabled().setValue(false);
    // A correction is found but may not be shown, so the completion is held back too, rather than
    // being offered after a word judged misspelt.
    EXPECT_EQ(reuse(manager_->latestUpdateCycleToken).kind, Reuse::Kind::suppressCompletion);
    // A newer cycle while the probes ran: the job is cancelled.
    EXPECT_THROW(reuse(manager_->latestUpdateCycleToken + 1), CancellationError);
}

TEST_F(AutocorrectProbesTest, TheScoringPromptIsHandedOnOnlyWhileNothingWasTyped) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    // A prompt whose load fails: a check that loads it finds nothing and records nothing.
    auto result = testing::resultFor("I saw teh", {"m cat"});
    result.scoringPrompt = std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::max()};
    sessionOf(*manager_).shown.serve(result);
    const auto reuse = [&](const std::string& typed) {
        // Each run starts with an empty memo, so its entries afterwards show whether this run
        // reached a verdict.
        manager_->correctionMemo = ACS::CMM();
        english(typed);
        return run<Reuse>([&]() -> Task<Reuse> {
            co_return co_await manager_->reusePreviousCompletion(caretAfter(typed), bytesOf(typed), noContext(), 0);
        });
    };
    const Reuse unchanged = reuse("I saw teh");
    ASSERT_EQ(unchanged.kind, Reuse::Kind::reuse);
    EXPECT_TRUE(manager_->correctionMemo.entries.empty()) << "the given prompt was loaded";
    // The extra "m" matches the start of "m cat", so the result is still reused, but the word is
    // now "tehm". The stored prompt is no longer handed on, and the verdict recorded here could
    // not have come from loading it.
    const Reuse typedOn = reuse("I saw tehm");
    ASSERT_EQ(typedOn.kind, Reuse::Kind::reuse);
    EXPECT_FALSE(manager_->correctionMemo.entries.empty()) << "a prompt was built";
}

TEST_F(AutocorrectProbesTest, AutocorrectOnlyResult) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    const auto make = [&](const std::string& text, std::uint64_t token) {
        english(text);
        return run<CompletionManager::AutocorrectOnlyResult>(
            [&, token]() -> Task<CompletionManager::AutocorrectOnlyResult> {
                co_return co_await manager_->makeAutocorrectOnlyResult(caretAfter(text), noContext(),
                                                                       engine_->tokenizer, token);
            });
    };
    // The stale token is tried first, while nothing has been served yet, so an empty served result
    // proves that this call stored nothing.
    const auto stale = make("I saw teh ", manager_->latestUpdateCycleToken + 1);
    EXPECT_FALSE(stale);
    EXPECT_FALSE(sessionOf(*manager_).shown.servedResult()) << "a stale cycle stores nothing";

    const auto made = make("I saw teh ", manager_->latestUpdateCycleToken);
    ASSERT_TRUE(made);
    // The result has no completion text or tokens; the correction is all it offers. It is also
    // stored as the served result, as checked below.
    EXPECT_TRUE(made->first.completions.empty());
    EXPECT_TRUE(made->second.tokenizedString.tokens.empty());
    ASSERT_TRUE(made->first.autocorrect);
    EXPECT_EQ(made->first.autocorrect->source, ACS::ASrc::previousWord);
    EXPECT_EQ(made->first.userInputLastLine, bytesOf("I saw teh "));
    EXPECT_FALSE(made->first.scoringPrompt);
    ASSERT_TRUE(sessionOf(*manager_).shown.servedResult());
    EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->autocorrect, made->first.autocorrect);

    AutocorrectSettings::autocorrectDisplayEnabled().setValue(false);
    EXPECT_FALSE(make("I saw teh ", manager_->latestUpdateCycleToken));
    // The display switch is restored first, so the last check depends on the main switch alone.
    AutocorrectSettings::autocorrectDisplayEnabled().reset();
    AutocorrectSettings::autocorrectEnabled().setValue(false);
    EXPECT_FALSE(make("I saw teh ", manager_->latestUpdateCycleToken));
}

TEST_F(AutocorrectProbesTest, ServedCorrection) {
    AutocorrectSettings::autocorrectScoreMargin().setValue(-1000);
    const auto resolve = [&](const std::string& text, EmojiCompletionType::Kind kind) {
        english(text);
        EmojiCompletionType type;
        type.kind = kind;
        return run<Resolution>([&, type]() -> Task<Resolution> {
            co_return co_await manager_->resolveServedAutocorrect("", type, std::nullopt, caretAfter(text),
                                                                  noContext());
        });
    };
    using K = EmojiCompletionType::Kind;
    // The text does contain a misspelt word, so these two kinds give no correction because of the
    // kind and not for lack of one.
    EXPECT_EQ(resolve("I saw teh", K::emojiFixedSet), Resolution::none());
    EXPECT_EQ(resolve("I saw teh", K::none), Resolution::none());

    const Resolution mid = resolve("I saw teh", K::regular);
    ASSERT_EQ(mid.kind, Resolution::Kind::display);
    EXPECT_EQ(mid.correction->source, ACS::ASrc::midWord);
    const Resolution previous = resolve("I saw teh ", K::regular);
    ASSERT_EQ(previous.kind, Resolution::Kind::display);
    EXPECT_EQ(previous.correction->source, ACS::ASrc::previousWord);

    AutocorrectSettings::autocorrectDisplayEnabled().setValue(false);
    // With display off, a found correction suppresses the completion. Switching autocorrect off as
    // well gives none instead, since no correction is looked for and nothing stands against the
    // completion.
    EXPECT_EQ(resolve("I saw teh", K::regular), Resolution::suppressCompletion());
    AutocorrectSettings::autocorrectEnabled().setValue(false);
    EXPECT_EQ(resolve("I saw teh", K::regular), Resolution::none());
}

}  // namespace
}  // namespace quillet
