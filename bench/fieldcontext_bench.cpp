// The caret attributes on every keystroke: the completion manager compares each fresh read with
// the stored snapshot, and the cycle copies the snapshot with the text it derived itself. Both
// on snapshots with 7,000-character texts, each against a plain copy of the snapshot, which is
// the least either can cost. The typing attributes of every cycle: a hit of the font cache, the
// attributes at the caret of a one-character string and the application's reader after its
// one-time load, each against a bare lookup of the font by name, which is what the cache saves.
// The value route cuts a field's whole text on every keystroke: on a 100,000-unit value, against
// the conversion of that value to UTF-16, which it cannot skip; and the end-of-line test on the
// texts that typically follow a caret.
// In a terminal the prompt parsers run on every keystroke: on a 5,000-unit last page and on a
// 200,000-unit scrollback, each against a bare backwards search for the prompt glyph over the
// same text (the floor). The key-hint clean-up runs on every history write from a terminal: on
// a 20 KB page, against the line tidying it starts with.
// The builder reads the field on every keystroke and at every display: on a 5,000-character
// field of the simulated desktop for each route, with the accessibility messages of one build
// as a counter (on a real desktop each costs far more than the builder's own work), against one
// read of the whole value; and its finishing steps on 6,900-character texts, against the
// clean-up of the two texts they start with.
// A key in a field of half a million and of ten million characters, on each route, against
// the same key in a field of 5,000: the builder's time, the bytes it allocates and the text
// units the field's answers hold, per key; and the other application's own edit and relayout.
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/caret_fonts.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_input.h"
#include "fieldcontext/terminal_prompts.h"
#include "fieldcontext/typing_attribute_customizer.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_web_fields.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

std::string text(std::size_t length, char seed) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; out.size() < length; ++i) {
        out += static_cast<char>('a' + (seed + i) % 26);
        if (i % 7 == 6) out += (i % 70 == 69) ? '\n' : ' ';
    }
    out.resize(length);
    return out;
}

CursorAttributes snapshot() {
    CursorAttributes a;
    a.textUpToCursorSanitized = text(7000, 0);
    a.textUpToCursorSanitizedLastLine = a.textUpToCursorSanitized.substr(a.textUpToCursorSanitized.rfind('\n') + 1);
    a.textUpToCursorSanitizedLastLineUTF8.assign(a.textUpToCursorSanitizedLastLine.begin(),
                                                 a.textUpToCursorSanitizedLastLine.end());
    a.textAfterCursorSanitized = text(7000, 3);
    a.selectedText = "";
    a.cursorRect = CGRect(320, 410, 2, 17);
    a.beginningOfParagraphRect = CGRect(100, 410, 8, 17);
    a.typingAttributes =
        CursorAttributes::TypingAttributes{NSFont("Helvetica", "Helvetica", 13), NSColor::srgbRed(0.1, 0.1, 0.1, 1)};
    a.environmentContext = text(7000, 5);
    a.environmentContextDescription = "Previous output of the AI coding agent:";
    a.environmentContextSource = EnvironmentContextSource::tuiAgent;
    a.terminalCursorRetryPlan = TS::CursorRetryPlan{TS::CursorAmbiguityReason::bothMatchBaseline};
    return a;
}

void BM_CopySnapshot(benchmark::State& state) {
    const CursorAttributes a = snapshot();
    for (auto _ : state) {
        CursorAttributes copy = a;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySnapshot);

// Equal in everything up to the retry plan, the last field compared.
void BM_EqualityDifferingInTheLastField(benchmark::State& state) {
    const CursorAttributes a = snapshot();
    CursorAttributes b = snapshot();
    b.terminalCursorRetryPlan->ambiguityReason = TS::CursorAmbiguityReason::captureFailed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(BM_EqualityDifferingInTheLastField);
QUILLET_BENCH_REFERENCE(BM_EqualityDifferingInTheLastField, BM_CopySnapshot);

// The stored text extended by one typed character, as the cycle derives it.
void BM_WithTextUpToCursor(benchmark::State& state) {
    const CursorAttributes a = snapshot();
    const std::string typed = a.textUpToCursorSanitized + "x";
    for (auto _ : state) {
        CursorAttributes copy = CursorAttributes::withTextUpToCursor(a, typed);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_WithTextUpToCursor);
QUILLET_BENCH_REFERENCE(BM_WithTextUpToCursor, BM_CopySnapshot);

// Other applications' settings are read from an empty home of the bench's own.
void useEmptyHome() {
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) ::setenv("QUILLET_HOME", pattern.c_str(), 1);
        return true;
    }();
    (void)done;
}

void BM_FontByName(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(NSFont::fontWithName("Menlo", 13));
}
BENCHMARK(BM_FontByName);

void BM_CachedFontHit(benchmark::State& state) {
    cachedFont("Menlo", 13, NSFont::Weight::regular());
    for (auto _ : state) benchmark::DoNotOptimize(cachedFont("Menlo", 13, NSFont::Weight::regular()));
}
BENCHMARK(BM_CachedFontHit);
QUILLET_BENCH_REFERENCE(BM_CachedFontHit, BM_FontByName);

void BM_TypingAttributesAtCaret(benchmark::State& state) {
    const PropertyList::Dictionary font{{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, 13}};
    const NSAttributedString text(
        "x", {{kAXFontTextAttribute, NSAttributedString::Value(font)},
              {kAXForegroundColorTextAttribute, NSAttributedString::Value(CGColor::srgb(0.1, 0.1, 0.1, 1))}});
    const AXUIElement element;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CursorAttributes::typingAttributesAtCaret(text, element, std::nullopt, "com.example.Editor"));
    }
}
BENCHMARK(BM_TypingAttributesAtCaret);
QUILLET_BENCH_REFERENCE(BM_TypingAttributesAtCaret, BM_FontByName);

void BM_CustomizerApply(benchmark::State& state) {
    useEmptyHome();
    const std::optional<CursorAttributes::TypingAttributes> given =
        CursorAttributes::TypingAttributes{NSFont::systemFont(13), NSColor::srgbRed(0.1, 0.1, 0.1, 1)};
    TypingAttributeCustomizer::apply(given, "com.mitchellh.ghostty", std::nullopt);  // the one-time load
    for (auto _ : state) {
        benchmark::DoNotOptimize(TypingAttributeCustomizer::apply(given, "com.mitchellh.ghostty", std::nullopt));
    }
}
BENCHMARK(BM_CustomizerApply);
QUILLET_BENCH_REFERENCE(BM_CustomizerApply, BM_FontByName);

// 100,000 UTF-16 units of prose: words, line breaks and an accented letter now and then.
std::string value() {
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; units < 100'000; ++i) {
        const std::string piece = text(60, static_cast<char>(i % 26)) + ((i % 5 == 4) ? "\n" : " caf\u00E9 ");
        out += piece;
        units += unicode::utf16Length(piece);
    }
    return out;
}

void BM_Utf8ToUtf16Conversion(benchmark::State& state) {
    const std::string v = value();
    for (auto _ : state) {
        std::u16string units = unicode::toUtf16(v);
        benchmark::DoNotOptimize(units);
    }
}
BENCHMARK(BM_Utf8ToUtf16Conversion);

void BM_ExtractFromValue(benchmark::State& state) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    const std::string v = value();
    const auto middle = static_cast<std::int64_t>(unicode::utf16Length(v) / 2);
    const AXUIElement element;
    for (auto _ : state) {
        auto result = CursorAttributes::extractFromValue(element, v, middle, 0, "com.apple.TextEdit");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ExtractFromValue);
QUILLET_BENCH_REFERENCE(BM_ExtractFromValue, BM_Utf8ToUtf16Conversion);

// What follows a caret: the end of the field, the rest of a line, a line break, spaces before
// one, a no-break space, an invisible marker, a terminal's indented prompt.
const std::vector<std::string>& textsAfterCaret() {
    static const std::vector<std::string> texts = {
        "", " and the rest of the sentence.", "\nNext paragraph", "   \n", "\u00A0\n", "\u200Bword", "    \u276F ",
    };
    return texts;
}

void BM_FindLineBreak(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& t : textsAfterCaret()) benchmark::DoNotOptimize(t.find_first_of("\r\n"));
    }
}
BENCHMARK(BM_FindLineBreak);

void BM_ComputeIsAtEndOfLine(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& t : textsAfterCaret()) {
            benchmark::DoNotOptimize(CursorAttributes::computeIsAtEndOfLine(t, "com.apple.TextEdit"));
        }
    }
}
BENCHMARK(BM_ComputeIsAtEndOfLine);
QUILLET_BENCH_REFERENCE(BM_ComputeIsAtEndOfLine, BM_FindLineBreak);

// An agent's page: output lines, a border, the prompt with typed text, a closing border and a
// hint line, padded in front with output to the length asked for.
std::u16string agentPage(std::size_t length) {
    const std::u16string border(40, u'\u2500');
    const std::u16string tail = border + u"\n\u276F fix the failing test in the parser\n" + border +
                                u"\n  ? for shortcuts \u00B7 esc to interrupt\n";
    std::u16string page;
    while (page.size() + tail.size() < length)
        page += u"  \u23BF  Read 120 lines of src/parser.cpp (ctrl+r to expand)\n";
    return page + tail;
}

void BM_BareBackwardPromptSearch(benchmark::State& state) {
    const std::u16string page = agentPage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(page.rfind(u'\u276F'));
}
BENCHMARK(BM_BareBackwardPromptSearch)->Arg(5000)->Arg(200000);

void BM_ParseBorderedPrompt(benchmark::State& state) {
    ManualRuntime runtime;
    const std::u16string page = agentPage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(TS::parseBorderedPrompt(page));
}
BENCHMARK(BM_ParseBorderedPrompt)->Arg(5000)->Arg(200000);
QUILLET_BENCH_REFERENCE(BM_ParseBorderedPrompt, BM_BareBackwardPromptSearch);

// The parse step of the terminal reader: the builder's UTF-8 text to UTF-16, then the parsers
// in their order (the bordered prompt is found first).
void BM_TerminalPromptParseStep(benchmark::State& state) {
    ManualRuntime runtime;
    const std::string page = unicode::fromUtf16(agentPage(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(TS::parseTerminalPrompt(unicode::toUtf16(page)));
}
BENCHMARK(BM_TerminalPromptParseStep)->Arg(5000)->Arg(200000);
QUILLET_BENCH_REFERENCE(BM_TerminalPromptParseStep, BM_BareBackwardPromptSearchUtf8);

// The agent prompt test gets the field's UTF-8 text; its floor is the same backward search
// for the glyph in those bytes.
void BM_BareBackwardPromptSearchUtf8(benchmark::State& state) {
    const std::string page = unicode::fromUtf16(agentPage(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(page.rfind("\u276F"));
}
BENCHMARK(BM_BareBackwardPromptSearchUtf8)->Arg(5000)->Arg(200000);

void BM_TextAfterAgentPrompt(benchmark::State& state) {
    ManualRuntime runtime;
    const std::string page = unicode::fromUtf16(agentPage(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(TS::textAfterAgentPrompt(page));
}
BENCHMARK(BM_TextAfterAgentPrompt)->Arg(5000)->Arg(200000);
QUILLET_BENCH_REFERENCE(BM_TextAfterAgentPrompt, BM_BareBackwardPromptSearchUtf8);

// A shell's page, no agent running: the test looks at its window and answers false.
std::string shellPage(std::size_t length) {
    std::string page;
    while (page.size() < length) page += "drwxr-xr-x  12 dev  staff   384 Mar  3 09:12 src\n";
    return page;
}

void BM_TextAfterAgentPromptWithoutPrompt(benchmark::State& state) {
    ManualRuntime runtime;
    const std::string page = shellPage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(TS::textAfterAgentPrompt(page));
}
BENCHMARK(BM_TextAfterAgentPromptWithoutPrompt)->Arg(5000)->Arg(200000);

std::string hintPage() {
    std::string page;
    while (page.size() < 20000) {
        page += "  Read 120 lines of src/parser.cpp   (ctrl+r to expand)\n";
        page += "esc to interrupt \u00B7 tab to complete   \n\n";
        page += "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n";
    }
    return page;
}

void BM_TidyLines(benchmark::State& state) {
    const std::string page = hintPage();
    for (auto _ : state) benchmark::DoNotOptimize(tidyLines(page));
}
BENCHMARK(BM_TidyLines);

void BM_RemovingKeyHintLines(benchmark::State& state) {
    const std::string page = hintPage();
    for (auto _ : state) benchmark::DoNotOptimize(TS::removingKeyHintLines(page));
}
BENCHMARK(BM_RemovingKeyHintLines);
QUILLET_BENCH_REFERENCE(BM_RemovingKeyHintLines, BM_TidyLines);

enum class Route { value, range, hybrid, textMarker };

// Numbered words, ten a line: every paragraph occurs once, as the text-marker walk needs.
std::string numberedWords(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; out.size() < length; ++i) out += "word" + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    out.resize(length);
    return out;
}

// A field of 5,000 characters with the caret in its middle, read on the route asked for.
struct BuilderFixture {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp& app;
    sim::SimElement* field = nullptr;

    explicit BuilderFixture(Route route)
        : app(sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"})) {
        sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
        const sim::TextFieldSpec shape{.frame = CGRect(120, 150, 560, 300), .text = numberedWords(5000)};
        if (route == Route::hybrid || route == Route::textMarker) {
            field = sim::addWebField(window, "https://example.com/", shape).field;
            if (route == Route::textMarker) field->text()->setQuirks({.noValue = true});
        } else {
            field = &window.addTextArea(shape);
            field->text()->setQuirks({.noTextMarkers = true});
            // Without a count, the whole value is what the field offers.
            if (route == Route::value) field->failRead(NSAccessibilityNumberOfCharactersAttribute, kAXErrorNoValue);
        }
        field->text()->select(CFRange{2500, 0});
    }
};

void BM_BuildCursorAttributes(benchmark::State& state) {
    BuilderFixture fixture(static_cast<Route>(state.range(0)));
    const AXUIElement element = fixture.field->element();
    const auto approach = buildCursorAttributes(element, "com.example.Editor", false)->extractionApproach;
    fixture.sim.desktop().clearReadCounts();
    for (auto _ : state) {
        auto built = buildCursorAttributes(element, "com.example.Editor", false);
        benchmark::DoNotOptimize(built);
    }
    state.counters["ax_messages"] = static_cast<double>(fixture.sim.desktop().readCount(fixture.app.pid())) /
                                    static_cast<double>(state.iterations());
    state.SetLabel(std::string(CursorAttributes::rawValue(approach)));
}
BENCHMARK(BM_BuildCursorAttributes)
    ->ArgName("route")
    ->Arg(static_cast<int>(Route::value))
    ->Arg(static_cast<int>(Route::range))
    ->Arg(static_cast<int>(Route::hybrid))
    ->Arg(static_cast<int>(Route::textMarker));

void BM_ReadWholeValue(benchmark::State& state) {
    BuilderFixture fixture(Route::value);
    const AXUIElement element = fixture.field->element();
    for (auto _ : state) {
        CFType out;
        benchmark::DoNotOptimize(AXUIElementCopyAttributeValue(element, NSAccessibilityValueAttribute, out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ReadWholeValue);
QUILLET_BENCH_REFERENCE(BM_BuildCursorAttributes, BM_ReadWholeValue);

// ---- A key in a very large field --------------------------------------------------------------

// Heap bytes the program allocates while counting is on: every copy of the field's text shows.
std::atomic<bool> countingAllocations{false};
std::atomic<std::size_t> allocatedBytes{0};

// A text area of `length` characters of numbered words with the caret in its middle, read on
// the route asked for (the text-marker route reads it as a hybrid while it is short).
struct KeyFixture {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp& app;
    sim::SimElement* field = nullptr;

    KeyFixture(Route route, std::size_t length)
        : app(sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"})) {
        sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
        field = &window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = numberedWords(length)});
        if (route == Route::range) field->text()->setQuirks({.noTextMarkers = true});
        field->text()->select(CFRange{static_cast<std::int64_t>(length / 2), 0});
    }
};

// One key typed at the caret, then the builder's read of the field. The key itself (the other
// application's edit and its relayout) is not timed: the time is the program's own. Counters
// per key: the bytes the builder allocates, the text units the field's answers held, the
// accessibility messages and the reads of the whole value.
void keyThenBuild(benchmark::State& state, std::size_t length) {
    KeyFixture fixture(static_cast<Route>(state.range(0)), length);
    const AXUIElement element = fixture.field->element();
    const auto first = buildCursorAttributes(element, "com.example.Editor", false);
    sim::SimDesktop& desktop = fixture.sim.desktop();
    desktop.clearReadCounts();
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.field->text()->type("x");
        fixture.runtime.runUntilIdle();
        allocatedBytes = 0;
        countingAllocations = true;
        state.ResumeTiming();
        auto built = buildCursorAttributes(element, "com.example.Editor", false);
        benchmark::DoNotOptimize(built);
        state.PauseTiming();
        countingAllocations = false;
        bytes += allocatedBytes;
        built.reset();
        state.ResumeTiming();
    }
    const auto keys = static_cast<double>(state.iterations());
    const pid_t pid = fixture.app.pid();
    state.counters["bytes_per_key"] = static_cast<double>(bytes) / keys;
    state.counters["text_units_per_key"] = static_cast<double>(desktop.textUnitsRead(pid)) / keys;
    state.counters["ax_messages"] = static_cast<double>(desktop.readCount(pid)) / keys;
    state.counters["value_reads"] = static_cast<double>(desktop.readCount(pid, NSAccessibilityValueAttribute)) / keys;
    state.SetLabel(first ? std::string(CursorAttributes::rawValue(first->extractionApproach)) : "no snapshot");
}

// A fixed count of keys: the untimed key dominates a run, and a count found by timing would
// type for minutes into the largest field.
void BM_KeyInOrdinaryField(benchmark::State& state) { keyThenBuild(state, 5'000); }
BENCHMARK(BM_KeyInOrdinaryField)
    ->ArgName("route")
    ->Arg(static_cast<int>(Route::range))
    ->Arg(static_cast<int>(Route::textMarker))
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// Half a million characters: within the builder's limit, read in windows on both routes.
void BM_KeyInLongField(benchmark::State& state) { keyThenBuild(state, 500'000); }
BENCHMARK(BM_KeyInLongField)
    ->ArgName("route")
    ->Arg(static_cast<int>(Route::range))
    ->Arg(static_cast<int>(Route::textMarker))
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_KeyInLongField, BM_KeyInOrdinaryField);

// Ten million characters, above the limit: the range route reads its windows, the marker
// route refuses it before reading any text.
void BM_KeyInTenMegabyteField(benchmark::State& state) { keyThenBuild(state, 10'000'000); }
BENCHMARK(BM_KeyInTenMegabyteField)
    ->ArgName("route")
    ->Arg(static_cast<int>(Route::range))
    ->Arg(static_cast<int>(Route::textMarker))
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_KeyInTenMegabyteField, BM_KeyInOrdinaryField);

// The other application's side of one key: the edit and its relayout, up to the caret's box.
// Only the paragraphs the key touches are laid out again, whatever the field's length.
void BM_SimulatedKeyAndRelayout(benchmark::State& state) {
    KeyFixture fixture(Route::range, static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(fixture.field->text()->caretRect());
    for (auto _ : state) {
        fixture.field->text()->type("x");
        benchmark::DoNotOptimize(fixture.field->text()->caretRect());
    }
}
BENCHMARK(BM_SimulatedKeyAndRelayout)
    ->ArgName("characters")
    ->Arg(5'000)
    ->Arg(10'000'000)
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

void BM_NormalizeTwoTexts(benchmark::State& state) {
    const std::string before = text(6900, 2);
    const std::string after = text(6900, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(normalizedForPrompt(before));
        benchmark::DoNotOptimize(normalizedForPrompt(after));
    }
}
BENCHMARK(BM_NormalizeTwoTexts);

void BM_FinishTexts(benchmark::State& state) {
    const std::string before = text(6900, 2);
    const std::string after = text(6900, 4);
    for (auto _ : state) {
        CursorAttributes snapshot;
        CursorAttributesBuilder::finishTexts(snapshot, before, true, after, true, 200);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_FinishTexts);
QUILLET_BENCH_REFERENCE(BM_FinishTexts, BM_NormalizeTwoTexts);

}  // namespace

// Counting replacements of the global allocation functions, for bytes_per_key.
void* operator new(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) allocatedBytes += size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
