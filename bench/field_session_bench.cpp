// The field session's two costs on the focus-to-first-suggestion and the per-keystroke paths.
//
// Every keystroke: a field's value change from the observer callback to the start of its
// settle task (signpost, keystroke sample with its repeat rule, the hop to the manager's actor,
// the task replaced), against a bare hop to CompletionManagerActor.
//
// Every focus: a whole start on a simulated browser field with 2,000 characters of screen text,
// five earlier inputs and a clipboard text (the stop before it, the application and window
// reads, the context with its sections, the observers and monitors), its accessibility
// messages per start as a counter, against llama_tokenize of the same sections' texts.
//
// The manager runs the tiny Qwen 2 model, whose vocabulary is the bench model's.

#include <llama.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "models/model_repository.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "storage/run_on_completion_manager_actor.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

const char* const kPage = "https://mail.example.com/inbox/42";

std::string screenText() {
    std::string text;
    const std::string lines[] = {"Inbox (12)", "Reply", "Forward",
                                 "Maria Lindqvist: Library wing, revised estimate and the next meeting",
                                 "The architects took out the second staircase, which saves a little over a tenth."};
    for (int i = 0; text.size() < 2000; ++i) text += lines[i % 5] + "\n";
    return text.substr(0, 2000);
}

std::vector<std::string> earlierInputs() {
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i)
        inputs.push_back("Note " + std::to_string(i) + "\n" + bench::documentHead(300).substr(0, 300));
    return inputs;
}

const std::string kPasteboard = "Room 2.14, Thursday 10:00 to 11:30, with the architects and the fire officer.";

// A manager with the tiny model on the simulated desktop, following a browser's text area.
struct FieldWorld {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    std::shared_ptr<CompletionManager> manager;
    sim::SimApp* browser = nullptr;
    sim::SimElement* field = nullptr;
    const std::string screen = screenText();
    const std::vector<std::string> inputs = earlierInputs();

    FieldWorld() {
        const std::filesystem::path tiny = QUILLET_TINY_MODEL_FILE;
        ModelRepository::setModelsDirectoryPath(tiny.parent_path());
        ModelSpec description;
        description.identifier = tiny.stem().string();
        manager = CompletionManager::create(description, std::nullopt);
        if (!manager) std::abort();
        manager->active = true;
        browser = &sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
        sim::SimElement& page = browser->addWindow({.title = "Inbox", .frame = {0, 30, 1200, 800}}).addWebArea(kPage);
        field = &page.addTextArea({.frame = CGRect{40, 400, 800, 300}, .text = "Dear Maria, thanks for"});
        sim.desktop().activate(*browser);
        browser->focus(*field);
        runtime.runUntilIdle();
    }
    ~FieldWorld() {
        CompletionManagerActor::shared().enqueue([this] { manager->stopObservingFocusedElement(true); });
        runtime.advance(std::chrono::seconds(1));
        manager.reset();
        runtime.runUntilIdle();
        ModelRepository::setModelsDirectoryPath(std::nullopt);
    }

    void start() {
        CompletionManagerActor::shared().enqueue([this] {
            manager->startObservingFocusedElement({.element = field->element(),
                                                   .pid = browser->pid(),
                                                   .pageURL = URL::string(kPage),
                                                   .domain = "mail.example.com",
                                                   .screenshotText = screen,
                                                   .previousUserInputs = inputs,
                                                   .activationLanguagesBeingWritten = {"en"},
                                                   .pasteboardText = kPasteboard,
                                                   .focusStart = CACurrentMediaTime(),
                                                   .ocrOutcome = "ran"});
        });
        runtime.runUntilIdle();
    }
    // The released observers go and the first cycle runs; kept out of the timing.
    void settle() { runtime.advance(std::chrono::seconds(1)); }
};

void BM_ValueChangedToSettleTask(benchmark::State& state) {
    FieldWorld world;
    world.start();
    world.settle();
    const AXObserver observer = *sessionOf(*world.manager)._textFieldObserverForCompletion.value();
    const AXUIElement element = world.field->element();
    const std::string notification = "AXValueChanged";
    for (auto _ : state) {
        world.manager->handleTextFieldNotification(observer, element, notification);
        world.runtime.runUntilIdle();
    }
}
BENCHMARK(BM_ValueChangedToSettleTask);

void BM_BareHopToTheManagerActor(benchmark::State& state) {
    FieldWorld world;
    for (auto _ : state) {
        runOnCompletionManagerActor<CompletionManager>(
            world.manager, [](CompletionManager& manager) { benchmark::DoNotOptimize(&manager); });
        world.runtime.runUntilIdle();
    }
}
BENCHMARK(BM_BareHopToTheManagerActor);
QUILLET_BENCH_REFERENCE(BM_ValueChangedToSettleTask, BM_BareHopToTheManagerActor);

void BM_WholeFieldStart(benchmark::State& state) {
    FieldWorld world;
    std::int64_t messages = 0;
    for (auto _ : state) {
        world.sim.desktop().clearReadCounts();
        world.start();
        state.PauseTiming();
        messages += world.sim.desktop().readCount(world.browser->pid());
        world.settle();
        state.ResumeTiming();
    }
    state.counters["axMessages"] =
        benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeFieldStart)->Unit(benchmark::kMicrosecond);

// The library's tokeniser over the texts the start's sections are made of, each whole.
void BM_LlamaTokenizeFieldStartSections(benchmark::State& state) {
    const std::shared_ptr<Model> model = Model::loadVocabularyOnly(bench::benchModelPath());
    if (!model) std::abort();
    std::vector<std::string> texts = earlierInputs();
    texts.push_back(screenText());
    texts.push_back(kPasteboard);
    texts.push_back(
        "Mon 6 Jan 2025 09:00\nMy name: Ada Lovelace (ada)\nActive app: Safari\nWindow title: Inbox\n"
        "Domain: mail.example.com");
    std::vector<llama_token> tokens(4096);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            benchmark::DoNotOptimize(llama_tokenize(model->vocab(), text.c_str(),
                                                    static_cast<std::int32_t>(text.size()), tokens.data(),
                                                    static_cast<std::int32_t>(tokens.size()), false, false));
        }
    }
}
BENCHMARK(BM_LlamaTokenizeFieldStartSections)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_WholeFieldStart, BM_LlamaTokenizeFieldStartSections);

}  // namespace
