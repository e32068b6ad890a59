// Typing an accepted suggestion into another application and comparing what the field shows
// with the program's own edits. Typing a 40-character suggestion by Unicode strings and by key
// codes, beside posting the same events by hand (the difference is the chunking and the layout
// lookup; the pauses are off). The inserter's whole insert of it, typed and pasted, beside the
// same events and pasteboard writes made by hand: its main-thread time outside the pauses (the
// manual clock jumps over the paste and restore waits). The comparison form of a 5,000-unit terminal page, beside a
// plain copy of it: it runs on every reconciliation in a terminal. And the match of a 2,000-character line against
// three pending edits, which runs in every update cycle while an insertion is open, and the reconciliation around it.
#include <string>
#include <vector>

#include "completion/acceptance/completion_inserter.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/acceptance/insertion_settings.h"
#include "completion/acceptance/synthesized_key_events.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/cg_event_post.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/bundle.h"
#include "runtime/completion_manager_actor.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

const std::string kSuggestion = "the quick brown fox jumps over a lazy do";  // 40 characters

struct Desktop {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimElement* field = nullptr;

    Desktop() {
        auto& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        field = &app.addWindow({.title = "Doc", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = ""});
        sim.desktop().activate(app);
        app.focus(*field);
        runtime.runUntilIdle();
    }
    // The same upkeep after every insertion, in the subject and the reference alike.
    void settle() {
        runtime.runUntilIdle();
        sim.desktop().clearPostedEvents();
        field->text()->setText("");
    }
};

void BM_PostSuggestionEventsDirectly(benchmark::State& state) {
    Desktop d;
    const auto units = unicode::toUtf16(kSuggestion);
    for (auto _ : state) {
        const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
        for (std::size_t at = 0; at < units.size(); at += 20) {
            const auto chunk = units.substr(at, 20);
            for (const bool down : {true, false}) {
                auto event = CGEventCreateKeyboardEvent(&*source, kVK_Space, down);
                CGEventKeyboardSetUnicodeString(*event, static_cast<UniCharCount>(chunk.size()), chunk.data());
                CGEventPost(CGEventTapLocation::hidEventTap, *event);
            }
        }
        d.settle();
    }
}
BENCHMARK(BM_PostSuggestionEventsDirectly);

void BM_PostTextAsUnicodeStrings(benchmark::State& state) {
    Desktop d;
    for (auto _ : state) {
        benchmark::DoNotOptimize(postTextAsKeyEvents(kSuggestion, std::nullopt, 20, 0));
        d.settle();
    }
}
BENCHMARK(BM_PostTextAsUnicodeStrings);
QUILLET_BENCH_REFERENCE(BM_PostTextAsUnicodeStrings, BM_PostSuggestionEventsDirectly);

void BM_PostSuggestionKeysDirectly(benchmark::State& state) {
    Desktop d;
    const auto strokes = *keyStrokes(kSuggestion);
    for (auto _ : state) {
        for (const auto& stroke : strokes) {
            const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
            for (const bool down : {true, false}) {
                auto event = CGEventCreateKeyboardEvent(&*source, stroke.keyCode, down);
                CGEventSetFlags(*event, stroke.shift ? kSyntheticShiftFlag : 0);
                CGEventPost(CGEventTapLocation::hidEventTap, *event);
            }
        }
        d.settle();
    }
}
BENCHMARK(BM_PostSuggestionKeysDirectly);

void BM_PostTextAsKeyCodes(benchmark::State& state) {
    Desktop d;
    for (auto _ : state) {
        benchmark::DoNotOptimize(postTextAsKeyEvents(kSuggestion, std::nullopt, 1, 0));
        d.settle();
    }
}
BENCHMARK(BM_PostTextAsKeyCodes);
QUILLET_BENCH_REFERENCE(BM_PostTextAsKeyCodes, BM_PostSuggestionKeysDirectly);

// The whole insert through the inserter, on the main queue, until its restore has run.
struct Inserting {
    Desktop d;
    std::shared_ptr<CompletionInserter> inserter = std::make_shared<CompletionInserter>(0.01, 0.4);
    const InsertionTarget target{std::nullopt, "com.apple.TextEdit", std::nullopt, false};

    explicit Inserting(std::int64_t chunkSize) {
        InsertionSettings::defaultStringInjectionChunkSize().setValue(chunkSize);
        InsertionSettings::stringInjectionDelay().setValue(0);
    }
    ~Inserting() {
        InsertionSettings::defaultStringInjectionChunkSize().reset();
        InsertionSettings::stringInjectionDelay().reset();
    }
    void insertOnce() {
        const auto task = Task<bool>::spawn(
            mainQueue(), [this]() -> Task<bool> { co_return co_await inserter->insert(kSuggestion, target); });
        d.runtime.runUntilIdle();
        d.runtime.advance(fromSeconds(0.5));
        benchmark::DoNotOptimize(task.get());
        d.settle();
    }
};

void BM_InsertTyped(benchmark::State& state) {
    Inserting i(20);
    for (auto _ : state) i.insertOnce();
}
BENCHMARK(BM_InsertTyped);
QUILLET_BENCH_REFERENCE(BM_InsertTyped, BM_PostSuggestionEventsDirectly);

// The paste path by hand: the pasteboard saved, written with its markers, the shortcut posted,
// the contents written back.
void BM_PasteSuggestionDirectly(benchmark::State& state) {
    Desktop d;
    NSPasteboard& pasteboard = NSPasteboard::general();
    for (auto _ : state) {
        const auto saved = pasteboard.pasteboardItems();
        pasteboard.prepareForNewContents(NSPasteboard::ContentsOptions::currentHostOnly);
        pasteboard.setData({}, kPasteboardTypeTransient);
        pasteboard.setData({}, kPasteboardTypeAutoGenerated);
        pasteboard.setString(kBundleIdentifier, kPasteboardTypeSource);
        pasteboard.setString(kSuggestion, NSPasteboardTypeString);
        const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
        for (const bool down : {true, false}) {
            auto event = CGEventCreateKeyboardEvent(&*source, kVK_ANSI_V, down);
            CGEventSetFlags(*event, 0x100000);
            CGEventPost(CGEventTapLocation::hidEventTap, *event);
        }
        d.runtime.runUntilIdle();
        pasteboard.prepareForNewContents(NSPasteboard::ContentsOptions::none);
        pasteboard.writeObjects(*saved);
        d.settle();
    }
}
BENCHMARK(BM_PasteSuggestionDirectly);

void BM_InsertPasted(benchmark::State& state) {
    Inserting i(0);
    for (auto _ : state) i.insertOnce();
}
BENCHMARK(BM_InsertPasted);
QUILLET_BENCH_REFERENCE(BM_InsertPasted, BM_PasteSuggestionDirectly);

// A terminal page: prompts, commands and aligned output, a few non-ASCII scalars among them.
std::string terminalPage() {
    std::string page;
    while (unicode::utf16Length(page) < 5000) {
        page += "user@host:~/src$ ls -la\n";
        page += "drwxr-xr-x  4 user  staff   128 Dec 27 10:22 caf\u00E9\n";
        page += "-rw-r--r--  1 user  staff  4096 Dec 27 10:22 notes\u00A0draft.txt\t\u2192 ok\n";
    }
    return page;
}

void BM_CopyTerminalPage(benchmark::State& state) {
    const auto page = terminalPage();
    for (auto _ : state) {
        std::string copy(page);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CopyTerminalPage);

void BM_RemovingWhitespaceScalarsTerminalPage(benchmark::State& state) {
    const auto page = terminalPage();
    for (auto _ : state) benchmark::DoNotOptimize(IRC::removingWhitespaceScalars(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RemovingWhitespaceScalarsTerminalPage);
QUILLET_BENCH_REFERENCE(BM_RemovingWhitespaceScalarsTerminalPage, BM_CopyTerminalPage);

// Three next-word edits on a long line, the field part-way through the last one: the match
// tries every stage of every edit before it answers.
struct LongLine {
    std::string observed;
    std::vector<IRC::EM> edits;
    LongLine() {
        std::string line;
        while (line.size() < 2000) line += "lorem ipsum dolor sit amet ";
        edits.push_back({line, 0, " consectetur", Date{}});
        line += " consectetur";
        edits.push_back({line, 0, " adipiscing", Date{}});
        line += " adipiscing";
        edits.push_back({line, 0, " elit", Date{}});
        observed = line + " el";
    }
};

void BM_CompareLongLine(benchmark::State& state) {
    const LongLine l;
    const auto& expected = l.edits.back().baseLastLine;
    for (auto _ : state) benchmark::DoNotOptimize(l.observed.compare(0, expected.size(), expected));
}
BENCHMARK(BM_CompareLongLine);

void BM_MatchThreePendingEditsLongLine(benchmark::State& state) {
    const LongLine l;
    for (auto _ : state) benchmark::DoNotOptimize(IRC::match(l.observed, l.observed, l.edits, false));
}
BENCHMARK(BM_MatchThreePendingEditsLongLine);
QUILLET_BENCH_REFERENCE(BM_MatchThreePendingEditsLongLine, BM_CompareLongLine);

// The reconciliation of one cycle with the field part-way through the last of three edits: it
// reads its settings, matches, and leaves the session waiting.
void BM_ReconcileThreePendingEditsLongLine(benchmark::State& state) {
    Desktop d;
    const LongLine l;
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    sessionOf(*manager).field.noteApplication("com.apple.TextEdit");
    std::vector<IRC::EM> edits = l.edits;
    for (auto& edit : edits) edit.committedAt = Date::now();
    sessionOf(*manager).insertion.beginInsertion(CompletionManager::InsertionSession{
        IRC::SessionState::init("", edits), {std::nullopt, "com.apple.TextEdit", std::nullopt, false}, std::nullopt});
    CursorAttributes read;
    read.textUpToCursorSanitizedLastLine = l.observed;
    const std::optional<CursorAttributes> snapshot(read);
    // The loop runs as one job of the manager's actor, on this thread.
    CompletionManagerActor::shared().enqueue([&] {
        for (auto _ : state) benchmark::DoNotOptimize(manager->reconcilePendingEdits(snapshot));
    });
    d.runtime.runUntilIdle();
}
BENCHMARK(BM_ReconcileThreePendingEditsLongLine);
QUILLET_BENCH_REFERENCE(BM_ReconcileThreePendingEditsLongLine, BM_CompareLongLine);

}  // namespace
