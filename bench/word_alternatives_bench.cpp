// The word alternatives' cost, so that the reveal's wait shows against a normal decode.
//
//   - the reveal's computation for each keystroke of a sentence typed after a 1,500-character
//     document in a simulated text area (the field read, the prompt, the narrow generation at
//     the settings' width of 8 and length of 16, the candidates and the builder), right after
//     the regular generate made the line's suggestion (untimed), as a pause finds it; against
//     the regular generate of the same lines, keystroke after keystroke, at the request's
//     widths and the manager's completion length. Each row reports the time inside llama_decode
//     per run (decode_ms); the computation also the share of lines that gave alternatives.
//   - the spelling filter for five words after a 2 kB text (a whole-text check per word), all of
//     them right, against one bare hunspell check per word; and with one misspelled word, whose
//     isolated check and guesses come on top, against the bare checks and one hunspell suggest.
//
// On the bench model; QUILLET_BENCH_MODEL=FILE.gguf for a real one, QUILLET_BENCH_THREADS for
// the decode threads.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <hunspell.hxx>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "foundation/installed.h"
#include "generation/generation_manager.h"
#include "generation/generation_preference_keys.h"
#include "generation/generation_settings.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/llama_memory.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"
#include "support/manager_bench_support.h"

namespace {

using namespace quillet;
using Found = CompletionManager::WordAlternativesFound;

// A private home folder, made before anything reads a setting.
void home() { static bench::PrivateHome instance{"word-alternatives-bench"}; }

using bench::benchThreads;

// The sentence typed after the document, one keystroke at a time; each line a prompt that no
// earlier run answered.
constexpr std::string_view kSentence = "The architects will send the revised estimate before Friday.";
constexpr int kKeystrokes = 24;

std::string lineAt(int keystroke) {
    return std::string(kSentence.substr(0, kSentence.size() - kKeystrokes + static_cast<std::size_t>(keystroke)));
}

// A manager on the bench model observing a simulated text area that holds a document and the
// sentence being typed.
struct RevealWorld {
    RevealWorld() {
        home();
        MainAppPreferences::sharedInstance().setInt(benchThreads(), GenerationPreferenceKeys::llamaThreadCount);
        WordAlternativesSettings::mode().setValue(WordAlternativesMode::onShortcut);
        AutocorrectSettings::autocorrectEnabled().setValue(false);
        sim::SimApp& app =
            sim.desktop().launch({.bundleIdentifier = std::string("com.apple.TextEdit"), .name = "Editor"});
        field = &app.addWindow({.title = "Notes", .frame = {0, 30, 800, 600}})
                     .addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = ""});
        sim.desktop().activate(app);
        app.focus(*field);
        runtime.runUntilIdle();

        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        manager = bench::makeBenchManager(model, 4, "com.apple.TextEdit");
        sessionOf(*manager).field.noteApplication("com.apple.TextEdit");
        manager->_observedUIElement.withLock([this](auto& holder) { holder.setValue(field->element()); });
        engine = onActor<std::shared_ptr<GenerationManager>>(
            [this]() -> Task<std::shared_ptr<GenerationManager>> { co_return manager->generationManager(); });
        if (!engine) std::abort();
    }
    ~RevealWorld() {
        engine.reset();
        manager.reset();
        runtime.runUntilIdle();
        WordAlternativesSettings::mode().reset();
        AutocorrectSettings::autocorrectEnabled().reset();
    }

    template <class T>
    T onActor(std::function<Task<T>()> body) {
        auto task = Task<T>::spawn(CompletionManagerActor::shared(), std::move(body));
        runtime.runUntilIdle();
        if (!task.isFinished()) std::abort();
        return task.get();
    }
    // The field holds the document and the line, the caret at its end.
    void type(int keystroke) {
        const std::string text = bench::documentHead(1500) + lineAt(keystroke);
        field->text()->setText(text);
        field->text()->select(CFRange{static_cast<std::int64_t>(text.size()), 0});
        runtime.runUntilIdle();
    }
    std::optional<Found> compute() {
        return onActor<std::optional<Found>>([this] { return manager->computeWordAlternatives(); });
    }
    // What the regular decode generates for the field as it stands, on the executor; with
    // keep, the manager then shows it, as the reveal finds it.
    std::size_t regularGenerate(bool keep) {
        const std::optional<CursorAttributes> attributes =
            onActor<std::optional<CursorAttributes>>([this]() -> Task<std::optional<CursorAttributes>> {
                co_return manager->collaborators->cursorAttributesReader(field->element(), "com.apple.TextEdit", false,
                                                                         &manager->tuiExtractionCache, std::nullopt,
                                                                         std::nullopt, false);
            });
        if (!attributes) std::abort();
        const std::optional<PromptCoordinator::PAR> prompt = manager->promptCoordinator->buildPrompt(
            *manager->context.value(), *attributes, engine->tokenizer, false, 0);
        if (!prompt) std::abort();
        GenerationManager::GenerateRequest request;
        const CompletionRequest& completion = prompt->completionRequest;
        request.promptTokens = prompt->promptTokens;
        request.requiredPrefixBytes = completion.requiredPrefixBytes;
        request.constraint = completion.constraint;
        request.expansionLimit = static_cast<int>(completion.expansionLimit);
        request.prefixExpansionLimit = static_cast<int>(completion.prefixExpansionLimit);
        request.transitionExpansionLimit = static_cast<int>(completion.transitionExpansionLimit);
        if (GenerationSettings::chunkRegroupingEnabled().value() && !prompt->chunks.empty())
            request.chunks = prompt->chunks;
        request.sessionEpoch = engine->fieldSessionState.value().epoch;
        std::vector<TZS> completions;
        manager->generationExecutor->executor().enqueue([&] { completions = engine->generate(request); });
        runtime.runUntilIdle();
        if (keep) {
            CompletionManager::CompletionResult shown;
            shown.userInputLastLine = attributes->textUpToCursorSanitizedLastLineUTF8;
            for (const TZS& tokens : completions) shown.completions.push_back({tokens});
            shown.completionRequest = completion;
            sessionOf(*manager).shown.serve(std::move(shown));
        }
        return completions.size();
    }
    double decodeMs() const {
        return std::chrono::duration<double, std::milli>(engine->kvCache->memory().decodeStats().wallTime).count();
    }

    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimElement* field = nullptr;
    std::shared_ptr<Model> model;
    std::shared_ptr<CompletionManager> manager;
    std::shared_ptr<GenerationManager> engine;
};

// One iteration per keystroke after the first: the suggestion for the line is made first
// (untimed), then the reveal's computation runs for it.
void BM_WordAlternativesComputation(benchmark::State& state) {
    RevealWorld world;
    world.type(0);
    world.regularGenerate(true);  // loads the document, untimed
    double decodeMs = 0;
    int keystroke = 1;
    std::int64_t answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.type(keystroke++);
        world.regularGenerate(true);
        const double before = world.decodeMs();
        state.ResumeTiming();
        answered += world.compute().has_value();
        decodeMs += world.decodeMs() - before;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["answered"] = static_cast<double>(answered) / n;
}
BENCHMARK(BM_WordAlternativesComputation)->Iterations(kKeystrokes - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The regular decode of the same lines, keystroke after keystroke.
void BM_RegularGenerateSamePrompt(benchmark::State& state) {
    RevealWorld world;
    world.type(0);
    world.regularGenerate(false);
    double decodeMs = 0;
    int keystroke = 1;
    for (auto _ : state) {
        state.PauseTiming();
        world.type(keystroke++);
        const double before = world.decodeMs();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world.regularGenerate(false));
        decodeMs += world.decodeMs() - before;
    }
    state.counters["decode_ms"] = decodeMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegularGenerateSamePrompt)->Iterations(kKeystrokes - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

QUILLET_BENCH_REFERENCE(BM_WordAlternativesComputation, BM_RegularGenerateSamePrompt);

// ---- The spelling filter -----------------------------------------------------------------------

constexpr const char* kHunspellFolder = "/usr/share/hunspell";

// About 2 kB of prose ending in a word being typed.
std::string textOf2k() {
    std::string text = bench::documentHead(2000).substr(0, 1990);
    text += " see you tomo";
    return text;
}

// Five alternatives and the words the filter checks for them: all right, or with one misspelled
// word, which costs an isolated check and the dictionary's guesses on top.
const std::vector<std::string> kRightAlternatives = {"rrow", " at", " noon", " soon", " then"};
const std::vector<std::string> kRightWords = {"tomorrow", "at", "noon", "soon", "then"};
const std::vector<std::string> kOneWrongAlternatives = {"rrow", "row", " at", " noon", " soon"};
const std::vector<std::string> kOneWrongWords = {"tomorrow", "tomorow", "at", "noon", "soon"};

struct FilterWorld {
    FilterWorld() {
        home();
        AutocorrectSettings::autocorrectEnabled().setValue(true);
        // Any element: the reading is handed in, so the row measures the checks.
        CompletionManager::Collaborators collaborators;
        collaborators.cursorAttributesReader = [this](const AXUIElement&, std::string_view, bool, TS::ExtractionCache*,
                                                      const std::optional<PredictedTerminalInput>&,
                                                      const std::optional<TS::ExtractionResult>&,
                                                      bool) -> std::optional<CursorAttributes> { return reading; };
        manager = std::make_shared<CompletionManager>(ModelSpec{.identifier = "m"}, 4, std::move(collaborators));
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = "com.apple.TextEdit";
        manager->context.withLock([&](auto& held) { held = fieldContext; });
        sessionOf(*manager).field.noteApplication("com.apple.TextEdit");
        sim::SimApp& app =
            sim.desktop().launch({.bundleIdentifier = std::string("com.apple.TextEdit"), .name = "Editor"});
        sim::SimElement& field = app.addWindow({.title = "Notes", .frame = {0, 30, 800, 600}})
                                     .addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = ""});
        manager->_observedUIElement.withLock([&](auto& holder) { holder.setValue(field.element()); });
        CursorAttributes attributes;
        attributes.isAtEndOfLine = true;
        reading = CursorAttributes::withTextUpToCursor(attributes, textOf2k());
        // The American dictionary loaded before the timing.
        benchmark::DoNotOptimize(NSSpellChecker::shared().checkSpelling("tomorow", 0, "en", false, 0));
    }
    ~FilterWorld() {
        manager.reset();
        runtime.runUntilIdle();
        AutocorrectSettings::autocorrectEnabled().reset();
    }

    ManualRuntime runtime;
    sim::SimPlatform sim;
    ScopedInstall<std::shared_ptr<SpellCheckerBackend>> checker{
        &NSSpellChecker::install, HunspellDictionaries::makeSpellChecker(HunspellDictionaries::Options{})};
    std::shared_ptr<CompletionManager> manager;
    CursorAttributes reading;
};

void runFilter(benchmark::State& state, const std::vector<std::string>& alternatives, std::size_t keeps) {
    FilterWorld world;
    if (world.manager->spellCheckedWordAlternatives(alternatives).size() != keeps) {
        state.SkipWithError("the filter did not keep what it should");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(world.manager->spellCheckedWordAlternatives(alternatives));
}

void BM_SpellingFilterFiveRightWords(benchmark::State& state) { runFilter(state, kRightAlternatives, 5); }
BENCHMARK(BM_SpellingFilterFiveRightWords)->Unit(benchmark::kMicrosecond);

void BM_SpellingFilterOneMisspelledOfFive(benchmark::State& state) { runFilter(state, kOneWrongAlternatives, 4); }
BENCHMARK(BM_SpellingFilterOneMisspelledOfFive)->Unit(benchmark::kMicrosecond);

Hunspell& bareHunspell() {
    static Hunspell hunspell((std::string(kHunspellFolder) + "/en_US.aff").c_str(),
                             (std::string(kHunspellFolder) + "/en_US.dic").c_str());
    return hunspell;
}

// One bare check per word.
void BM_HunspellFiveWords(benchmark::State& state) {
    Hunspell& hunspell = bareHunspell();
    for (auto _ : state) {
        for (const std::string& word : kRightWords) benchmark::DoNotOptimize(hunspell.spell(word));
    }
}
BENCHMARK(BM_HunspellFiveWords)->Unit(benchmark::kMicrosecond);

// The same with the misspelled word's suggestions, the floor of the filter's work for it.
void BM_HunspellFiveWordsOneSuggest(benchmark::State& state) {
    Hunspell& hunspell = bareHunspell();
    for (auto _ : state) {
        for (const std::string& word : kOneWrongWords) benchmark::DoNotOptimize(hunspell.spell(word));
        benchmark::DoNotOptimize(hunspell.suggest(kOneWrongWords[1]));
    }
}
BENCHMARK(BM_HunspellFiveWordsOneSuggest)->Unit(benchmark::kMicrosecond);

QUILLET_BENCH_REFERENCE(BM_SpellingFilterFiveRightWords, BM_HunspellFiveWords);
QUILLET_BENCH_REFERENCE(BM_SpellingFilterOneMisspelledOfFive, BM_HunspellFiveWordsOneSuggest);

}  // namespace
