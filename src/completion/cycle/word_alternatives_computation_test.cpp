// The word alternatives of the reveal on the manual runtime: the computation's gates and
// candidates with a scripted generation, the exact ranking on the phrase model, the spelling
// filter over the simulated checker, and the reveal's lookup around them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/decode_generation.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/installed.h"
#include "generation/generation_manager.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_exception.h"
#include "platform/system/user_defaults.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::resultFor;
using testing::tzsOf;
using Found = CompletionManager::WordAlternativesFound;
using CompletionType = EmojiCompletionSupport::CompletionType;
using Words = std::vector<std::string>;

CursorAttributes caretAfter(const std::string& text, bool atEndOfLine = true) {
    // The end-of-line flag is set on the base first, and the text fields are then built from the
    // given text, so a test can state a caret in mid-line with any text before it.
    CursorAttributes attributes;
    attributes.isAtEndOfLine = atEndOfLine;
    return CursorAttributes::withTextUpToCursor(attributes, text);
}

std::string textOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, which searches the namespace of the
// printed type. It therefore stands in quillet itself, between two parts of the unnamed namespace,
// where the lookup would miss it.
void PrintTo(const CompletionManager::WordAlternativesFound& found, std::ostream* out) {
    *out << "{";
    for (const std::string& word : found.words) *out << "'" << word << "' ";
    *out << "text " << (found.text ? "'" + *found.text + "'" : std::string("none")) << "}";
}

namespace {

// A manager on the phrase model with a field context and the observed field; the field's
// readings and, unless a test runs the engine, the generation are scripted.
class WordAlternativesComputationTest : public sim::SimTest {
protected:
    // Builds the smallest state in which compute() passes its gates, apart from the served result
    // and the reading, which each test supplies. The window and its focused field come first
    // because observeField needs the element.
    void SetUp() override {
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = std::string(kEditor), .name = "Editor"});
        field_ = &app.addWindow({.title = "Notes", .frame = {0, 30, 800, 600}})
                      .addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = ""});
        sim.desktop().activate(app);
        app.focus(*field_);
        runtime.runUntilIdle();

        testing::useModelThreads();
        manager_->model = Model::load(testing::specNamed("phrase-qwen2"));
        ASSERT_TRUE(manager_->model);
        // The coordinator is set by hand on the manager; without one the computation ends at its
        // "no generation manager" gate.
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager_->promptCoordinator = coordinator;
        manager_->active = true;
        // A context without a URL, as a plain editor has; the page tests replace it.
        setContext(std::nullopt);
        observeField();

        // Any mode but off opens the first gate.
        WordAlternativesSettings::mode().setValue(WordAlternativesMode::afterPause);
        // The filter has tests of its own; here it keeps every word.
        AutocorrectSettings::autocorrectEnabled().setValue(false);
    }
    // The settings, the user defaults and the override store are reached through static accessors
    // and outlive the fixture, so whatever a test may have changed is put back here, or the next
    // test would start from it.
    void TearDown() override {
        WordAlternativesSettings::mode().reset();
        WordAlternativesSettings::leadWithSuggestedWord().reset();
        WordAlternativesSettings::maxCompletionLength().reset();
        UserDefaults::standard().removeObjectForKey(WordAlternativesPreferenceKeys::searchWidth);
        AutocorrectSettings::autocorrectEnabled().reset();
        AutocorrectSettings::autocorrectLanguageGateEnabled().reset();
        // Only the keys that disableAutocorrectFor noted are deleted.
        for (const std::string& key : storedOverrides_) AppOverridesManager::shared().store().deleteOverrides(key);
    }

    // Replaces the whole context and tells the session the same application, so that the two
    // agree. Tests also call it to repair a context that a case has removed.
    void setContext(std::optional<std::string> url) {
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = kEditor;
        fieldContext.appProperties.url = std::move(url);
        manager_->context.withLock([&](auto& held) { held = fieldContext; });
        sessionOf(*manager_).field.noteApplication(std::string(kEditor));
    }
    void observeField() {
        // Puts the element straight into the manager's holder, so that the tests can take it away
        // and give it back without moving the focus.
        manager_->_observedUIElement.withLock([this](auto& holder) { holder.setValue(field_->element()); });
    }
    void disableAutocorrectFor(const std::string& key) {
        AppOverrides entry;
        entry.autocorrectDisabled = true;
        AppOverridesManager::shared().store().setOverrides(key, entry);
        // Remembered so that the entry can be removed again, at the end of a case or in TearDown.
        storedOverrides_.push_back(key);
    }

    // The generation answers these texts (one token each) and records what it was asked.
    void generationAnswers(Words texts) {
        // The texts are captured by value, while during_ and throws_ are read at each call. A test
        // may therefore set these two after this function and they still apply.
        collaborators_.generate = [this, texts](GenerationManager&, const GenerationManager::GenerateRequest& request) {
            // Recorded before anything can throw, so a failed generation counts as a request too.
            requests_.push_back(request);
            // The hook runs inside the generation, while the computation is away from the
            // manager's actor; work it enqueues there can get in before the result is used.
            if (during_) during_();
            if (throws_) throw std::runtime_error("decode failed");
            // Best first, far enough apart that the score alone orders them.
            std::vector<TZS> answer;
            // Three texts get -0.5, -2.5 and -4.5. An empty text without tokens gets no score but
            // still lowers the next one.
            double logprob = -0.5;
            for (const std::string& text : texts) {
                TZS completion = tzsOf(text);
                if (!completion.tokens.empty()) completion.tokens.front().logprob = logprob;
                answer.push_back(std::move(completion));
                logprob -= 2.0;
            }
            return answer;
        };
    }

    // The reading the test set, counted.
    UpdateCycle::CursorAttributesReader scriptedReading() {
        // Looks at reading_ when called, not when made, so a test changes the answer by assigning
        // the member. The count rises even when the reading is none, which lets a test tell an
        // unreadable field from one never asked for.
        return [this](const AXUIElement&, std::string_view, bool, TS::ExtractionCache*,
                      const std::optional<PredictedTerminalInput>&, const std::optional<TS::ExtractionResult>&,
                      bool) -> std::optional<CursorAttributes> {
            ++reads_;
            return reading_;
        };
    }

    template <class T>
    T onActor(std::function<Task<T>()> body) {
        // Spawns the body on the manager's actor and drives the runtime until nothing is left to
        // do. An unfinished task fails the expectation and gives an empty value, so the test goes
        // on instead of asking a pending task for its result.
        auto task = Task<T>::spawn(CompletionManagerActor::shared(), std::move(body));
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? task.get() : T{};
    }
    std::optional<Found> compute() {
        return onActor<std::optional<Found>>([this] { return manager_->computeWordAlternatives(); });
    }
    std::optional<Found> reveal() {
        return onActor<std::optional<Found>>([this] { return manager_->waitForWordAlternativesReveal(); });
    }
    // The text the narrow generation continued: the prompt's tokens and its required prefix.
    std::string promptEnd(const GenerationManager::GenerateRequest& request) {
        // The tokenizer belongs to the generation manager, which is fetched on the actor as the
        // computation does.
        const std::shared_ptr<GenerationManager> engine = onActor<std::shared_ptr<GenerationManager>>(
            [this]() -> Task<std::shared_ptr<GenerationManager>> { co_return manager_->generationManager(); });
        std::string text;
        for (const std::int32_t token : request.promptTokens) {
            const Bytes piece = engine->tokenizer.tokenToPiece(token, false);
            text += textOf(piece);
        }
        // The prefix is text the search must begin with and is not part of the tokens, so it has
        // to be added to see the full end of the input.
        if (request.requiredPrefixBytes) text += textOf(*request.requiredPrefixBytes);
        // At most the last 12 bytes are kept, so an expected ending can be no longer than that;
        // "See you tomo" fills it exactly.
        return text.substr(text.size() > 12 ? text.size() - 12 : 0);
    }

    static constexpr std::string_view kEditor = "com.apple.TextEdit";
    // Declared before manager_, and so constructed before it and destroyed after it.
    testing::ScopedModelsFolder models_;
    // The manager reads the field through scriptedReading and generates through what
    // generationAnswers sets (the engine until a test does).
    testing::SwitchableCollaborators collaborators_{.cursorAttributesReader = scriptedReading()};
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("phrase-qwen2"), 4, collaborators_.forManager());
    sim::SimElement* field_ = nullptr;
    std::optional<CursorAttributes> reading_;
    int reads_ = 0;
    // Every request the scripted generation received, in order; tests clear it to count from a
    // known point.
    std::vector<GenerationManager::GenerateRequest> requests_;
    // Empty unless a test wants something to happen in the middle of a generation.
    std::function<void()> during_;
    bool throws_ = false;
    std::vector<std::string> storedOverrides_;
};

TEST_F(WordAlternativesComputationTest, MissingInputsEndWithoutAGeneration) {
    generationAnswers({"the", "a", "my"});
    struct Case {
        const char* name;
        // Breaks one input of an otherwise complete setup.
        std::function<void()> arrange;
        // The readings expected: 0 for gates that stand before the field is read, 1 for those that
        // judge the reading itself.
        int reads;
    };
    const std::vector<Case> cases = {
        {"mode off", [] { WordAlternativesSettings::mode().setValue(WordAlternativesMode::off); }, 0},
        {"no context", [this] { manager_->context.withLock([](auto& held) { held.reset(); }); }, 0},
        {"no field",
         [this] { manager_->_observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); }); }, 0},
        {"no previous result", [this] { sessionOf(*manager_).shown.forgetServedResult(); }, 0},
        {"unreadable field", [this] { reading_.reset(); }, 1},
        {"caret mid-line", [this] { reading_ = caretAfter("I saw", false); }, 1},
        {"nothing typed", [this] { reading_ = caretAfter(""); }, 1},
    };
    for (const Case& c : cases) {
        // Each round starts from a setup that would succeed. The result, the reading and the mode
        // are renewed here, the context and the element at the end of the round.
        sessionOf(*manager_).shown.serve(resultFor("I saw", {" the cat"}));
        reading_ = caretAfter("I saw");
        // The shortcut mode passes the gate as the pause mode does; only off ends the computation.
        WordAlternativesSettings::mode().setValue(WordAlternativesMode::onShortcut);
        c.arrange();
        // Cleared after the arrangement, so that only the computation is counted.
        reads_ = 0;
        requests_.clear();
        EXPECT_FALSE(compute()) << c.name;
        EXPECT_EQ(reads_, c.reads) << c.name;
        EXPECT_TRUE(requests_.empty()) << c.name;
        setContext(std::nullopt);
        observeField();
    }
}

TEST_F(WordAlternativesComputationTest, AnEmojiPreviousResultGivesNothing) {
    generationAnswers({"the", "a", "my"});
    reading_ = caretAfter("I saw");
    // Every kind here is one that isRegular refuses, none() included. The text and completion
    // would otherwise do, so the kind alone ends the computation.
    for (const CompletionType& kind :
         {CompletionType::emojiFixedSet({"\U0001F600"}, ":)"), CompletionType::emojiSearchFiltered("smi"),
          CompletionType::emojiSearchLegacy("smi"), CompletionType::anyEmoji(), CompletionType::none()}) {
        auto served = resultFor("I saw", {" the cat"});
        served.completionRequest.completionType = kind;
        sessionOf(*manager_).shown.serve(std::move(served));
        reads_ = 0;
        EXPECT_FALSE(compute()) << static_cast<int>(kind.kind);
        // The kind is judged before the field is read.
        EXPECT_EQ(reads_, 0);
    }
    EXPECT_TRUE(requests_.empty());
}

TEST_F(WordAlternativesComputationTest, TheNarrowGenerationsRequest) {
    generationAnswers({"the", "a", "my"});
    sessionOf(*manager_).shown.serve(resultFor("I saw", {" the cat"}));
    reading_ = caretAfter("I saw");
    struct Case {
        // None leaves the preference unset and so tests the default.
        std::optional<std::int64_t> storedWidth;
        int width;
    };
    // The default is 8 and stored values are held to 1 through 9: 0 and -4 become 1, 12 becomes 9.
    // The unset case must come first, because the loop never removes the key it stores.
    for (const Case& c : std::vector<Case>{{std::nullopt, 8}, {3, 3}, {0, 1}, {-4, 1}, {12, 9}}) {
        if (c.storedWidth) {
            UserDefaults::standard().setObject(PropertyList(*c.storedWidth),
                                               WordAlternativesPreferenceKeys::searchWidth);
        }
        requests_.clear();
        // The result has to exist, or the request might belong to a computation that went wrong on
        // the way.
        ASSERT_TRUE(compute());
        ASSERT_EQ(requests_.size(), 1u);
        const GenerationManager::GenerateRequest& request = requests_.front();
        // One width serves both limits, the expansion and the transition.
        EXPECT_EQ(request.expansionLimit, c.width);
        EXPECT_EQ(request.transitionExpansionLimit, c.width);
        // The default length, while no value is stored.
        EXPECT_EQ(request.maxCompletionLength, 16);
        EXPECT_TRUE(request.stopAtWordEnd);
        EXPECT_FALSE(request.progressCheck) << "no input check";
    }
    // The stored length reaches the request unchanged when it lies in the int range.
    WordAlternativesSettings::maxCompletionLength().setValue(5);
    requests_.clear();
    ASSERT_TRUE(compute());
    EXPECT_EQ(requests_.front().maxCompletionLength, 5);
}

TEST_F(WordAlternativesComputationTest, CandidatesAfterTheCaret) {
    struct Case {
        const char* name;
        // The line the previous completions were made for; it differs from the present line only
        // in the ghost case.
        std::string previousLine;
        Words previousCompletions;
        std::string line;
        Words generated;
        std::string promptEnd;  // what the search continued
        std::optional<Found> found;
    };
    // In the ghost case "See you tom" + "orrow at noon" less the typed "See you tomo" leaves "rrow
    // at noon", which is cut to "rrow". In the one-word case the ghost " the" and the generated
    // "the", with its space put back, are the same word, so nothing is found.
    const std::vector<Case> cases = {
        // The previous completions go on with a space: the search runs after one more space,
        // and the words still continue the line as typed.
        {"committed space",
         "I like",
         {" pizza"},
         "I like",
         {"pasta", "salad", "soup"},
         "I like ",
         Found{{" pizza", " pasta", " salad", " soup"}, std::nullopt}},
        {"no space after a space",
         "I like ",
         {"pizza"},
         "I like ",
         {"pasta", "salad"},
         "I like ",
         Found{{"pizza", "pasta", "salad"}, std::nullopt}},
        // The untyped rest of the shown suggestion leads, made by the program.
        {"the ghost candidate",
         "See you tom",
         {"orrow at noon"},
         "See you tomo",
         {"rning", "nday"},
         "See you tomo",
         Found{{"rrow", "rning", "nday"}, "tomo"}},
        // An empty first completion for the same line ends the walk.
        {"an empty first completion",
         "See you",
         {"", " later"},
         "See you",
         {"soon", "then"},
         "See you ",
         Found{{" soon", " then"}, std::nullopt}},
        {"one word only", "I saw", {" the"}, "I saw", {"the"}, "I saw ", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new script for each case; the counter is cleared with it, so the size check below sees
        // one case only.
        generationAnswers(c.generated);
        requests_.clear();
        sessionOf(*manager_).shown.serve(resultFor(c.previousLine, c.previousCompletions));
        reading_ = caretAfter(c.line);
        EXPECT_EQ(compute(), c.found) << c.name;
        // One generation even where nothing is found: too few words are noticed only after it.
        ASSERT_EQ(requests_.size(), 1u) << c.name;
        EXPECT_TRUE(promptEnd(requests_.front()).ends_with(c.promptEnd)) << c.name;
    }
}

TEST_F(WordAlternativesComputationTest, AFailedOrEmptyGenerationGivesNothing) {
    sessionOf(*manager_).shown.serve(resultFor("I saw", {" the cat"}));
    reading_ = caretAfter("I saw");
    // An answer without completions is not an error, but even the ghost " the" is not offered
    // then, since the computation ends before the candidates are gathered.
    generationAnswers({});
    EXPECT_FALSE(compute());
    generationAnswers({" the", " a"});
    // The script throws after recording the request; the computation catches it and returns none.
    throws_ = true;
    EXPECT_FALSE(compute());
    // Both attempts reached the generation, so neither ended at an earlier gate.
    EXPECT_EQ(requests_.size(), 2u);
}

// The reveal: the filter, the short-word test and what it keeps.
TEST_F(WordAlternativesComputationTest, TheRevealKeepsWhatSurvives) {
    sessionOf(*manager_).shown.serve(resultFor("I saw", {" the cat"}));
    reading_ = caretAfter("I saw");

    // The ghost " the" and the generated "the" fall together, so four candidates give three words.
    generationAnswers({"the", "a", "my"});
    const std::optional<Found> found = reveal();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->words, (Words{" the", " a", " my"}));
    // Unlike compute(), the reveal stores its find: the words with the served result, and the line
    // they belong to on the manager.
    EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->wordAlternatives, found->words);
    EXPECT_EQ(manager_->wordAlternativesBaseLine, bytesOf("I saw"));
    // The search and the base line read the field; with autocorrection off the filter does not.
    EXPECT_EQ(reads_, 2);

    struct Case {
        const char* name;
        std::string line;
        Words shown;
        Words generated;
        bool newerCycle;
    };
    // In the second case the caret follows a space, so the typed word has length 0 and "a" and "I"
    // count 1 each, below the two characters that isTrivialWordAlternative asks for.
    for (const Case& c : std::vector<Case>{
             {"one word", "I saw", {" the cat"}, {"the"}, false},
             {"single characters, no word at the caret", "I saw ", {"a"}, {"I", "."}, false},
             {"a cycle ran during the generation", "I saw", {" the cat"}, {"the", "a"}, true},
         }) {
        sessionOf(*manager_).shown.serve(resultFor(c.line, c.shown));
        // Marks from an earlier reveal. A reveal that finds nothing must leave both as they are,
        // which the last two expectations check.
        sessionOf(*manager_).shown.noteWordAlternatives({"old"});
        manager_->wordAlternativesBaseLine = bytesOf("old");
        reading_ = caretAfter(c.line);
        generationAnswers(c.generated);
        requests_.clear();
        during_ = c.newerCycle ? std::function<void()>([this] {
            // The token belongs to the manager's actor and the hook runs on the generation's
            // executor, so the change is enqueued there. It runs before the reveal takes its
            // result over, which then counts as outdated.
            CompletionManagerActor::shared().enqueue([this] { ++manager_->latestUpdateCycleToken; });
        })
                               : nullptr;
        EXPECT_FALSE(reveal()) << c.name;
        // The search did run and is not repeated.
        EXPECT_EQ(requests_.size(), 1u) << c.name;
        EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->wordAlternatives, Words{"old"}) << c.name;
        EXPECT_EQ(manager_->wordAlternativesBaseLine, bytesOf("old")) << c.name;
    }
}

TEST_F(WordAlternativesComputationTest, SmallOperations) {
    struct Trivial {
        std::string alternative;
        std::size_t wordLength;
        bool trivial;
    };
    // Only the lead is taken off: ", " keeps 0 characters and the emoji, which has no word scalar,
    // keeps 0 as well. With one typed character "a" reaches 2, while "." and the empty alternative
    // stay at 1.
    for (const Trivial& c : std::vector<Trivial>{
             {"a", 0, true},
             {" a", 0, true},
             {"ab", 0, false},
             {"a", 1, false},
             {".", 1, true},
             {", ", 0, true},
             {"\U0001F600", 0, true},
             {"e\u0301x", 0, false},  // two characters, the first with its accent
             {"", 1, true},
         }) {
        EXPECT_EQ(CompletionManager::isTrivialWordAlternative(c.alternative, c.wordLength), c.trivial)
            << c.alternative << " " << c.wordLength;
    }

    // Only the text after the last line break counts.
    reading_ = caretAfter("one\ntwo thr");
    EXPECT_EQ(manager_->currentLineBytes(), bytesOf("two thr"));
    // An unreadable field gives none, not an empty line.
    reading_.reset();
    EXPECT_FALSE(manager_->currentLineBytes());
    reading_ = caretAfter("x");
    manager_->context.withLock([](auto& held) { held.reset(); });
    reads_ = 0;
    EXPECT_FALSE(manager_->currentLineBytes());
    // Without a context the reader is not even called.
    EXPECT_EQ(reads_, 0);
}

// The engine itself on the phrase model: after "Hello" the shown " world" leads and its three
// ranked alternatives follow, each cut at the end of its word.
TEST_F(WordAlternativesComputationTest, OnThePhraseModelTheRankingIsExact) {
    // The served suggestion is much longer than a word; only its first word may appear among the
    // alternatives.
    sessionOf(*manager_).shown.serve(resultFor("Hello", {" world, this is a suggestion from the demo model."}));
    reading_ = caretAfter("Hello");
    // No script is set here, so the real generation answers.
    const std::optional<Found> found = compute();
    ASSERT_TRUE(found);
    // The search runs after a committed space, so the prefix phase also takes the best of the
    // tokens the model gives nothing (every one scores 0): at most one such word, last.
    ASSERT_GE(found->words.size(), 4u);
    EXPECT_LE(found->words.size(), 5u);
    EXPECT_EQ(Words(found->words.begin(), found->words.begin() + 4),
              (Words{" world", " there", " everyone", " friends"}));
    // "Hello" is finished and the words start with a space, so there is no word at the caret to
    // replace.
    EXPECT_EQ(found->text, std::nullopt);

    // The same through the program's own reading of the simulated field.
    field_->text()->setText("Hello");
    // An empty selection at 5 puts the caret after the five units of "Hello".
    field_->text()->select(CFRange{5, 0});
    runtime.runUntilIdle();
    // Without the scripted reader the manager falls back to its own; equal results show that the
    // scripted reading stands for a real one.
    collaborators_.cursorAttributesReader = nullptr;
    const std::optional<Found> read = compute();
    collaborators_.cursorAttributesReader = scriptedReading();
    EXPECT_EQ(read, found);
}

// ---- The spelling filter -----------------------------------------------------------------

// Records the texts and word ranges the checker is asked about, and answers as the simulated one.
class RecordingSpellChecker final : public SpellCheckerBackend {
public:
    explicit RecordingSpellChecker(std::shared_ptr<SpellCheckerBackend> inner) : inner_(std::move(inner)) {}

    std::vector<NSTextCheckingResult> checkString(std::string_view string, NSRange range, NSTextCheckingTypes types,
                                                  std::optional<NSOrthography>* orthography,
                                                  std::int64_t* wordCount) override {
        // Noted before the call is passed on, so a check that raises is recorded too; the raising
        // cases rely on it.
        checked.emplace_back(string);
        return inner_->checkString(string, range, types, orthography, wordCount);
    }
    NSRange checkSpelling(std::string_view string, std::int64_t startingAt, const std::optional<std::string>& language,
                          bool wrap, std::int64_t* wordCount) override {
        return inner_->checkSpelling(string, startingAt, language, wrap, wordCount);
    }
    std::optional<std::vector<std::string>> guesses(NSRange wordRange, std::string_view string,
                                                    const std::optional<std::string>& language) override {
        return inner_->guesses(wordRange, string, language);
    }
    std::vector<std::string> availableLanguages() override { return inner_->availableLanguages(); }
    std::vector<std::string> userPreferredLanguages() override { return inner_->userPreferredLanguages(); }

    std::vector<std::string> checked;

private:
    std::shared_ptr<SpellCheckerBackend> inner_;
};

class WordAlternativesSpellingTest : public WordAlternativesComputationTest {
protected:
    void SetUp() override {
        WordAlternativesComputationTest::SetUp();
        // Has to follow the base SetUp, which switches autocorrection off.
        AutocorrectSettings::autocorrectEnabled().setValue(true);
        // The words the simulated checker takes as right. "teh", "cra" and "theri" are missing on
        // purpose: they are close enough to known words to get guesses.
        sim.system().spelling().setWords("en", {"i", "saw", "see", "you", "there", "their", "car", "the", "cat"});
        sim.system().spelling().setWords("fr", {"je", "vois"});
        // The recorder wraps the backend installed at this moment, so it must be made before it is
        // installed itself. install returns the one it replaces, kept for TearDown.
        checker_ = std::make_shared<RecordingSpellChecker>(NSSpellChecker::installed());
        previous_ = NSSpellChecker::install(checker_);
    }
    void TearDown() override {
        // The backend goes back before the base class cleans up, so no later test asks through
        // this recorder.
        NSSpellChecker::install(previous_);
        WordAlternativesComputationTest::TearDown();
    }
    Words filter(const std::string& text, const Words& alternatives) {
        reading_ = caretAfter(text);
        // Each call starts an empty record, so checked shows the texts of the last filter call
        // alone.
        checker_->checked.clear();
        return manager_->spellCheckedWordAlternatives(alternatives);
    }

    // The language the recognition is scripted to report; a case of its own changes it to French.
    std::string language_ = "en";
    std::shared_ptr<RecordingSpellChecker> checker_;
    std::shared_ptr<SpellCheckerBackend> previous_;
};

TEST_F(WordAlternativesSpellingTest, EachAlternativeIsCheckedWhereItWouldStand) {
    // Continuations complete the word being typed; the others are new words after the text.
    EXPECT_EQ(filter("See you ther", {"e", " car", " cra", "ix"}), (Words{"e", " car"}));
    EXPECT_EQ(checker_->checked, (Words{"See you there", "See you ther car", "See you ther cra", "See you therix"}));
    // Both "there" and "their" complete the same typed word, and order is kept among the words
    // that stay.
    EXPECT_EQ(filter("See you the", {"re", "ir", "ri"}), (Words{"re", "ir"}));
    EXPECT_EQ(checker_->checked, (Words{"See you there", "See you their", "See you theri"}));

    // Flagged with guesses: dropped; flagged without any: kept.
    EXPECT_EQ(filter("I saw", {" teh", " zqxjkv", " the"}), (Words{" zqxjkv", " the"}));
    // Ranges count UTF-16 units: a character above U+FFFF before the word.
    EXPECT_EQ(filter("\U0001F600 I saw", {" teh", " cat"}), (Words{" cat"}));
    // Nothing to check: no word character after the lead, or nothing at all.
    EXPECT_EQ(filter("I saw", {",", " ", ". "}), (Words{",", " ", ". "}));
    EXPECT_TRUE(checker_->checked.empty());
}

TEST_F(WordAlternativesSpellingTest, EveryWordStaysWhenTheCheckCannotJudge) {
    // A working checker would drop " teh", so getting both words back shows that no verdict was
    // applied.
    const Words alternatives = {" teh", " cat"};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // False when the filter gives up before the checker is asked, true when the checker is
        // asked but its answer cannot count.
        bool checks;
    };
    const std::vector<Case> cases = {
        {"autocorrection off", [] { AutocorrectSettings::autocorrectEnabled().setValue(false); }, false},
        {"the application's override", [this] { disableAutocorrectFor("app:" + std::string(kEditor)); }, false},
        {"the page's override",
         [this] {
             setContext("https://www.example.org/notes");
             disableAutocorrectFor("domain:example.org");
         },
         false},
        {"no context", [this] { manager_->context.withLock([](auto& held) { held.reset(); }); }, false},
        {"an unreadable field", [this] { reading_.reset(); }, false},
        {"the language gate", [this] { language_ = "fr"; }, true},
        {"the text check raises",
         [this] {
             sim.system().spelling().raiseOn(sim::SimSpellChecker::Call::checkString,
                                             NSException("NSInternalInconsistencyException", "checker"));
         },
         true},
        {"the guesses raise",
         [this] {
             sim.system().spelling().raiseOn(sim::SimSpellChecker::Call::guesses,
                                             NSException("NSInternalInconsistencyException", "checker"));
         },
         true},
    };
    for (const Case& c : cases) {
        const std::string text = "I saw";
        // Set before the arrangement, because one case takes the reading away again.
        reading_ = caretAfter(text);
        c.arrange();
        // Scripted after the arrangement, so that the French case takes effect. The sentences are
        // the full texts the filter builds for the two alternatives.
        for (const char* sentence : {"I saw teh", "I saw cat"}) {
            sim.system().languageRecognition().scriptHypotheses(sentence, {{language_, 0.99}});
        }
        checker_->checked.clear();
        EXPECT_EQ(manager_->spellCheckedWordAlternatives(alternatives), alternatives) << c.name;
        EXPECT_EQ(!checker_->checked.empty(), c.checks) << c.name;

        // Undoes whatever the case arranged, whichever it was, so that each case differs from the
        // working setup in one point.
        AutocorrectSettings::autocorrectEnabled().setValue(true);
        for (const std::string& key : storedOverrides_) AppOverridesManager::shared().store().deleteOverrides(key);
        storedOverrides_.clear();
        setContext(std::nullopt);
        language_ = "en";
        // None ends the raising that two of the cases switch on.
        sim.system().spelling().raiseOn(sim::SimSpellChecker::Call::checkString, std::nullopt);
        sim.system().spelling().raiseOn(sim::SimSpellChecker::Call::guesses, std::nullopt);
    }
    // The same words are judged once the checker can.
    EXPECT_EQ(filter("I saw", alternatives), Words{" cat"});
}

// With both diagnostics switches on, the plain lines carry lengths, counts and verdicts; the
// typed text and the candidates go only into the sealed capture.
TEST_F(WordAlternativesSpellingTest, TypedTextStaysOutOfThePlainLines) {
    // The capture must be running before the reveal, since the verdict line looks at isCapturing
    // at the moment it is written.
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    CompletionManager::latencyLogEnabledSetting().setValue(true);
    AutocorrectSettings::autocorrectLogging().setValue(true);
    sessionOf(*manager_).shown.serve(resultFor("I saw", {" the cat"}));
    reading_ = caretAfter("I saw");
    // With the ghost " the" this makes three words: "the" and "cat" stay, "teh" is dropped, and
    // each gets its verdict line.
    generationAnswers({"teh", "cat"});

    const std::optional<Found> found = reveal();
    CompletionManager::latencyLogEnabledSetting().reset();
    AutocorrectSettings::autocorrectLogging().reset();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->words, (Words{" the", " cat"}));

    // The entries are taken while the capture still runs; it is stopped only afterwards.
    const auto entries = DLS::shared().state().entries;
    DLS::shared().stopAfterSupportRequest();
    runtime.runUntilIdle();
    int sealed = 0;
    int plain = 0;
    for (const std::string& entry : entries) {
        // Sealed entries may hold the typed text, so they are counted and left out of the check
        // below.
        if (entry.find("AUTOCORRECT: ") != std::string::npos) {
            sealed += entry.find("I saw teh") != std::string::npos;
            continue;
        }
        // The first letter is left off the search text so that it matches both "Word alternatives:
        // " and "word alternatives: ".
        if (entry.find("lternatives: ") == std::string::npos && entry.find("autocorrect: ") == std::string::npos)
            continue;
        ++plain;
        // A failure prints the length of the entry, not its text.
        for (const char* typed : {"saw", "teh", "cat"}) EXPECT_EQ(entry.find(typed), std::string::npos) << entry.size();
    }
    EXPECT_GE(sealed, 1);
    // The case taken, and a verdict for each of the three words.
    EXPECT_GE(plain, 4);
}

// Once over Debian's hunspell dictionaries, as the program runs them.
class WordAlternativesHunspellTest : public WordAlternativesComputationTest {
protected:
    void SetUp() override {
        WordAlternativesComputationTest::SetUp();
        // After the base SetUp, which turns autocorrection off.
        AutocorrectSettings::autocorrectEnabled().setValue(true);
        // Replaces the simulated backend with the dictionary one, American English preferred; the
        // former is kept to be put back.
        previous_ = NSSpellChecker::install(HunspellDictionaries::makeSpellChecker(
            {.prefersBritishEnglish = [] { return false; }, .onUnusableDictionary = {}}));
    }
    void TearDown() override {
        NSSpellChecker::install(previous_);
        WordAlternativesComputationTest::TearDown();
    }
    std::shared_ptr<SpellCheckerBackend> previous_;
};

TEST_F(WordAlternativesHunspellTest, MisspelledAlternativesWithGuessesGo) {
    // The texts the filter will build from "See you tomo" and the four alternatives. Each is
    // scripted as English, so the language gate does not decide the outcome.
    for (const char* sentence : {"See you tomorrow", "See you tomorow", "See you tomo at", "See you tomo noon"}) {
        sim.system().languageRecognition().scriptHypotheses(sentence, {{"en", 0.99}});
    }
    reading_ = caretAfter("See you tomo");
    // "row" would make "tomorow", which is misspelled and has guesses. " at" and " noon" are
    // judged as words of their own, so the unfinished "tomo" before them does not count against
    // them.
    EXPECT_EQ(manager_->spellCheckedWordAlternatives({"rrow", "row", " at", " noon"}), (Words{"rrow", " at", " noon"}));
}

}  // namespace
}  // namespace quillet
