// Reads of other applications' elements: the field readers make dozens per keystroke, so the
// helpers must add next to nothing to the bare call. One read through the utilities against
// the bare call, and the web-area walk from a field 20 levels deep, on the simulated desktop.
// The bounded character count runs on every keystroke too: limits 3 and 30 on a 10 KB text
// against a full count of the same text, in plain and in accented text with emoji.
// The earlier inputs of a focused field lie on the way from the focus to the first suggestion:
// the choice over its three reads on 10,000 records, beside one bare read of the same database.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/eligibility/previous_input_selection.h"
#include "accessibility/ui_element_utilities.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_platform.h"
#include "storage/database_manager.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

struct Desktop {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
    sim::SimWindow& window = browser.addWindow({.title = "Page", .frame = {0, 30, 1200, 800}});
    AXUIElement field;
    AXUIElement deepField;

    Desktop() {
        field = window.addTextField({.frame = CGRect(20, 80, 300, 20), .text = "hello"}).element();
        sim::SimElement* parent = &window.addScrollArea().addWebArea("https://example.com/");
        for (int i = 0; i < 19; ++i) parent = &parent->addGroup();
        deepField = parent->addTextField({.text = "deep"}).element();
    }
};

void BM_BareCopyAttributeValue(benchmark::State& state) {
    Desktop d;
    for (auto _ : state) {
        CFType value;
        benchmark::DoNotOptimize(AXUIElementCopyAttributeValue(d.field, NSAccessibilityRoleAttribute, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BareCopyAttributeValue);

void BM_ValueOfAttribute(benchmark::State& state) {
    Desktop d;
    const std::string attribute = NSAccessibilityRoleAttribute;
    for (auto _ : state) benchmark::DoNotOptimize(UIElementUtilities::valueOfAttribute(attribute, d.field));
}
BENCHMARK(BM_ValueOfAttribute);
QUILLET_BENCH_REFERENCE(BM_ValueOfAttribute, BM_BareCopyAttributeValue);

void BM_WebAreaFrom20LevelsDeep(benchmark::State& state) {
    Desktop d;
    for (auto _ : state) benchmark::DoNotOptimize(webArea(d.deepField));
}
BENCHMARK(BM_WebAreaFrom20LevelsDeep);

// About 10 KB of text made of the piece repeated.
std::string tenKilobytes(const std::string& piece) {
    std::string text;
    while (text.size() < 10 * 1024) text += piece;
    return text;
}

const std::string& plainText() {
    static const std::string text = tenKilobytes("The quick brown fox jumps over the lazy dog. ");
    return text;
}

const std::string& accentedText() {
    static const std::string text = tenKilobytes(
        "\u00C9l\u00E8ve na\u00EFve, cr\u00E8me br\u00FBl\u00E9e \U0001F468\u200D\U0001F469\u200D\U0001F467 ");
    return text;
}

void BM_BoundedCharacterCountPlain(benchmark::State& state) {
    const std::int64_t limit = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(boundedCharacterCount(limit, plainText()));
}
BENCHMARK(BM_BoundedCharacterCountPlain)->Arg(3)->Arg(30);

void BM_GraphemeCountPlain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(unicode::graphemeCount(plainText()));
}
BENCHMARK(BM_GraphemeCountPlain);
QUILLET_BENCH_REFERENCE(BM_BoundedCharacterCountPlain, BM_GraphemeCountPlain);

void BM_BoundedCharacterCountAccented(benchmark::State& state) {
    const std::int64_t limit = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(boundedCharacterCount(limit, accentedText()));
}
BENCHMARK(BM_BoundedCharacterCountAccented)->Arg(3)->Arg(30);

void BM_GraphemeCountAccented(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(unicode::graphemeCount(accentedText()));
}
BENCHMARK(BM_GraphemeCountAccented);
QUILLET_BENCH_REFERENCE(BM_BoundedCharacterCountAccented, BM_GraphemeCountAccented);

// 10,000 records under a private QUILLET_HOME, removed at the end: four applications, ten
// folders of documents, one record a minute.
class SeededDatabase {
public:
    SeededDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        ::setenv("QUILLET_HOME", home_.c_str(), 1);
        manager = std::make_shared<DatabaseManager>();
        static const char* const kApps[] = {"com.apple.mail", "com.tinyspeck.slackmacgap", "com.apple.Notes",
                                            "com.microsoft.VSCode"};
        manager->databaseQueue().write([](Database& db) {
            for (int i = 0; i < 10000; ++i) {
                UserInputRecord record;
                record.id = "00000000-0000-7000-8000-" + std::to_string(100000000000 + i);
                record.createdAt = Date{1736154000.0 + i * 60};
                record.updatedAt = record.createdAt;
                record.appBundleIdentifier = kApps[i % 4];
                record.typingContext = "/Users/a/project" + std::to_string(i % 10) + "/file" + std::to_string(i % 37);
                record.appProperties.bundleIdentifier = record.appBundleIdentifier;
                record.appProperties.typingContext = record.typingContext;
                record.textUpToCursor = "Thanks for the notes on the draft, I will revise section " +
                                        std::to_string(i) + " and send it back before the meeting on Thursday.";
                insertRecord(db, record);
            }
        });
    }
    ~SeededDatabase() {
        manager.reset();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    const Date cutOff{1736154000.0 + 10000 * 60};
    std::shared_ptr<DatabaseManager> manager;

private:
    std::filesystem::path home_;
};

void BM_BareEarlierInputRead(benchmark::State& state) {
    ManualRuntime runtime;
    SeededDatabase database;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PreviousInputSelection::fetchPreviousInputs(
            *database.manager, database.cutOff, 20, "com.apple.Notes", std::nullopt, std::nullopt));
    }
}
BENCHMARK(BM_BareEarlierInputRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The three reads (same folder, same application, anywhere) and the choice, as the prefetch on
// focus runs it with a model's usual limits.
void BM_SelectPreviousInputs(benchmark::State& state) {
    ManualRuntime runtime;
    SeededDatabase database;
    PreviousInputSelection::Request request;
    request.cutOffDate = database.cutOff;
    request.typingContext = "/Users/a/project2/file5";
    request.bundleIdentifier = "com.apple.Notes";
    request.fetchSize = 20;
    request.promptConfiguration.previousUserInputLongestCount = 3;
    request.promptConfiguration.previousUserInputMostRecentCount = 3;
    request.longestCount = 3;
    request.recentCount = 3;
    request.acrossAppsCount = 2;
    std::size_t chosen = 0;
    for (auto _ : state) {
        auto handle = Task<PreviousInputSelection::Result>::spawn(
            globalExecutor(), [&]() -> Task<PreviousInputSelection::Result> {
                co_return co_await PreviousInputSelection::selectPreviousInputs(request, std::nullopt, std::nullopt,
                                                                                database.manager);
            });
        runtime.runUntilIdle();
        chosen = handle.get().texts.size();
    }
    state.counters["chosen"] = static_cast<double>(chosen);
}
BENCHMARK(BM_SelectPreviousInputs)->Unit(benchmark::kMicrosecond)->UseRealTime();
QUILLET_BENCH_REFERENCE(BM_SelectPreviousInputs, BM_BareEarlierInputRead);

}  // namespace
