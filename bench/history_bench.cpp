// The typing history's work when a field gets the focus: secret redaction of a clean
// 7,000-character text (every detector runs once, nothing is rewritten), the field matcher on
// two 7,000-character texts whose fingerprints differ (so the compression similarity runs),
// and, beside them, the earlier-input selection of the same focus with the matcher's threshold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/fuzzy_text_field_matcher.h"
#include "history/secret_sanitizer.h"
#include "history/text_field_snapshot.h"
#include "platform/concurrency/manual_runtime.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

// Distinct prose from a fixed word list; no line looks like an assignment.
std::string prose(std::uint64_t seed, std::size_t characters) {
    static const char* const kWords[] = {
        "the",    "draft",   "meeting", "budget", "notes",   "section", "review", "Thursday", "send",   "back",
        "table",  "summary", "figures", "team",   "project", "revise",  "before", "after",    "client", "plan",
        "report", "numbers", "change",  "agree",  "week",    "morning", "quick",  "update",   "ready",  "soon"};
    std::string text;
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < characters) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text += kWords[(state >> 33) % (sizeof(kWords) / sizeof(kWords[0]))];
        const auto pick = (state >> 20) % 23;
        text += pick == 0 ? ".\n" : pick < 3 ? ". " : " ";
    }
    return text;
}

void BM_RedactSecrets(benchmark::State& state) {
    const std::string text = prose(7, 7000);
    for (auto _ : state) {
        auto redacted = SecretSanitizer::redactSecrets(text);
        benchmark::DoNotOptimize(redacted);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactSecrets)->Unit(benchmark::kMicrosecond);

std::shared_ptr<TextFieldSnapshot> snapshot(std::string text, CGRect frame) {
    UserInputRecord record;
    record.appBundleIdentifier = "com.apple.Notes";
    record.textUpToCursor = std::move(text);
    record.textAfterCursor = "";
    record.createdAt = Date{1736154000};
    record.updatedAt = record.createdAt;
    TextFieldAccessibilityInfo info;
    info.textFieldFrame = frame;
    return std::make_shared<TextFieldSnapshot>(std::move(record), info, false, record.updatedAt, false);
}

// The new field's fingerprint is built afresh each time, as for every newly focused field; the
// candidate's stays cached.
void BM_FTMMatch(benchmark::State& state) {
    ManualRuntime runtime;  // the fingerprint setting is an observed preference
    const FTM matcher = FTM::collectorMatcher();
    auto candidate = snapshot(prose(11, 7000), {0, 0, 400, 300});
    auto fresh = snapshot(prose(12, 7000), {0, 0, 420, 320});
    for (auto _ : state) {
        fresh->cachedTextProfile.reset();
        auto result = matcher.match(*fresh, *candidate);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FTMMatch)->Unit(benchmark::kMicrosecond);

// What the same focus spends choosing earlier inputs: 50 candidates compared with the
// 7,000-character current text through the collector matcher's threshold and analyser.
void BM_EarlierInputSelection(benchmark::State& state) {
    ManualRuntime runtime;
    const FTM matcher = FTM::collectorMatcher();
    std::vector<std::string> candidates;
    for (int i = 0; i < 50; ++i) candidates.push_back(prose(100 + static_cast<std::uint64_t>(i), 200 + (i % 7) * 60));
    const UserInputRecord::CaretTexts caret{prose(424242, 7000), "", std::nullopt};
    const PreviousInputCounts counts{20, 3, 3};
    for (auto _ : state) {
        auto selected = UserInputRecord::selectPromptInputs(candidates, caret, matcher.previousInputMatcher(), counts);
        benchmark::DoNotOptimize(selected);
    }
}
BENCHMARK(BM_EarlierInputSelection)->Unit(benchmark::kMicrosecond);

QUILLET_BENCH_REFERENCE(BM_RedactSecrets, BM_EarlierInputSelection);
QUILLET_BENCH_REFERENCE(BM_FTMMatch, BM_EarlierInputSelection);

}  // namespace
