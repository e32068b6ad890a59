#include "fieldcontext/terminal_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "fieldcontext/terminal_prompts.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_model.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {
namespace {

using sim::AgentInterface;
using sim::SimTerminal;

std::string border(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "\u2500";
    return out;
}

// A setting held at a value for one test.
template <class T>
class Scoped {
public:
    Scoped(PreferenceObserver<T>& setting, T value) : setting_(setting) { setting_.setValue(std::move(value)); }
    ~Scoped() { setting_.reset(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    PreferenceObserver<T>& setting_;
};

TS::ExtractionResult resultWith(std::string input, std::int64_t trailing) {
    TS::ExtractionResult result;
    result.userInput = std::move(input);
    result.detectedTrailingSpaces = trailing;
    return result;
}

class TerminalInputTest : public sim::SimTest {
protected:
    struct Call {
        TS::ExtractionCache* cache = nullptr;
        std::optional<std::string> predictedInput{};
        std::int64_t predictedTrailingSpaces = 0;
        bool allowCacheReuse = true;
        // The caret the builder read, when it differs from the one the element answers now.
        std::optional<std::int64_t> caretLocation{};
    };

    void TearDown() override {
        TS::screenshotCaretActive().withLock([](bool& a) { a = false; });
    }

    // The extraction on the text before the caret, as the caret-attributes builder reads it.
    std::optional<TS::ExtractionResult> extract(const SimTerminal& t, const Call& call) {
        const std::int64_t caret = call.caretLocation.value_or(t.field().text()->selection().location);
        const std::u16string all = t.utf16Text();
        const std::string before =
            unicode::fromUtf16(std::u16string_view(all).substr(0, static_cast<std::size_t>(caret)));
        return TS::extractTerminalInput(before, t.field().element(), caret, static_cast<std::int64_t>(all.size()),
                                        t.shape().bundleIdentifier, call.cache, call.predictedInput,
                                        call.predictedTrailingSpaces, call.allowCacheReuse);
    }
    std::optional<TS::ExtractionResult> extract(const SimTerminal& t) { return extract(t, Call{}); }

    // The box of the unit at this offset of the terminal's text.
    CGRect box(const SimTerminal& t, std::int64_t offset) { return t.field().text()->characterBox(offset); }
    std::int64_t offsetOf(const SimTerminal& t, std::u16string_view needle) {
        return static_cast<std::int64_t>(t.utf16Text().find(needle));
    }
    CGRect cellsRight(const CGRect& r, std::int64_t n) {
        return CGRect(r.minX() + static_cast<CGFloat>(n) * r.width(), r.minY(), r.width(), r.height());
    }
    // The same cell counted from the box's right edge, as the confirmation's cells are (the
    // two sums may differ in the last bit).
    CGRect cellsAfter(const CGRect& r, std::int64_t n) {
        return CGRect(r.maxX() + static_cast<CGFloat>(n - 1) * r.width(), r.minY(), r.width(), r.height());
    }
    bool caretFlag() {
        return TS::screenshotCaretActive().withLock([](bool& a) { return a; });
    }
};

TEST_F(TerminalInputTest, BorderedPromptsNeedTenBorderCharactersAndAtMostTwoBlankLines) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool found;
    };
    const Case cases[] = {
        {"ten", {"out", border(10), "\u276F "}, true},
        {"nine", {"out", border(9), "\u276F "}, false},
        {"two blank lines", {"out", border(10), "", "   ", "\u276F "}, true},
        {"three blank lines", {"out", border(10), "", "", "", "\u276F "}, false},
    };
    for (const Case& c : cases) {
        SimTerminal t(sim.desktop(), {.columns = 30});
        t.replaceRows(0, c.rows);
        t.setPrompt(c.rows.size() - 1, 2);
        t.type("hello");
        const auto result = extract(t);
        ASSERT_EQ(result.has_value(), c.found) << c.name;
        if (!result) continue;
        EXPECT_EQ(result->userInput, "hello") << c.name;
        EXPECT_EQ(result->contextBeforeInput, "out") << c.name;
        EXPECT_EQ(result->detectedTrailingSpaces, 0) << c.name << ": the caret right after the input";
    }
}

TEST_F(TerminalInputTest, ChevronPromptsNeedOnlyBlanksBeforeTheGlyph) {
    SimTerminal t(sim.desktop(), {.columns = 30});
    t.showAgent({.kind = AgentInterface::chevronPrompt, .output = {"\u6F22\u5B57 done"}});
    t.type("next step");
    const auto result = extract(t);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userInput, "next step");
    EXPECT_EQ(result->contextBeforeInput, "\u6F22\u5B57 done");

    SimTerminal other(sim.desktop(), {.columns = 30});
    other.replaceRows(0, {"\u203A an earlier prompt", "quote \u203A "});
    other.setPrompt(1, 8);
    other.type("x");
    EXPECT_FALSE(extract(other)) << "only the last chevron counts, and text stands before it";
}

TEST_F(TerminalInputTest, AnEmptyInputGivesTheBoxAtTheInputStart) {
    for (const AgentInterface kind : {AgentInterface::borderedPrompt, AgentInterface::chevronPrompt}) {
        SimTerminal t(sim.desktop(), {.columns = 30});
        t.showAgent({.kind = kind, .output = {"ready"}});
        TS::ExtractionCache cache;
        const auto result = extract(t, {.cache = &cache});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->userInput, "");
        EXPECT_EQ(result->detectedTrailingSpaces, 0);
        const std::int64_t afterGlyph = t.cursorOffset() - 1;  // the space after the glyph
        EXPECT_EQ(result->cursorRect, box(t, afterGlyph));
        EXPECT_EQ(cache.result, result) << "an empty input is cached";
        EXPECT_FALSE(cache.lastScreenshotTime);
    }
}

TEST_F(TerminalInputTest, MenuAnswersCountTheirTrailingSpacesFromTheText) {
    Scoped capture(TextFieldContextCapture::screenshotContextEnabled(), false);
    for (const int spaces : {0, 3, 8, 9}) {
        SimTerminal t(sim.desktop(), {.columns = 30});
        t.showAgent({.kind = AgentInterface::choiceMenu, .output = {"Apply?"}, .choices = {"Yes"}});
        t.type("ab" + std::string(static_cast<std::size_t>(spaces), ' '));
        const auto result = extract(t);
        ASSERT_TRUE(result) << spaces;
        const CGRect b = box(t, offsetOf(t, u"ab") + 1);
        if (spaces <= 8) {
            EXPECT_EQ(result->userInput, "ab" + std::string(static_cast<std::size_t>(spaces), ' ')) << spaces;
            EXPECT_EQ(result->detectedTrailingSpaces, spaces);
            EXPECT_EQ(result->cursorRect, cellsRight(b, spaces));
        } else {
            // Too many to trust, and the caret gap serves prompts only: with capture off the
            // screenshot steps give the last character's box.
            EXPECT_EQ(result->userInput, "ab");
            EXPECT_FALSE(result->detectedTrailingSpaces);
            EXPECT_EQ(result->cursorRect, b);
        }
    }
}

TEST_F(TerminalInputTest, AMenuCaretInsideTheAnswerKeepsTheLastCharactersBox) {
    SimTerminal t(sim.desktop(), {.columns = 30});
    t.showAgent({.kind = AgentInterface::choiceMenu, .choices = {"Yes"}, .hints = std::vector<std::string>{}});
    t.type("ab c");
    t.moveCursor(-1);  // "c" follows the caret
    TS::ExtractionCache cache;
    const auto result = extract(t, {.cache = &cache});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userInput, "ab");
    EXPECT_FALSE(result->detectedTrailingSpaces) << "the space before the caret is not counted";
    EXPECT_EQ(result->cursorRect, box(t, offsetOf(t, u"ab") + 1));
    EXPECT_EQ(cache.result, result);
    EXPECT_EQ(cache.afterPromptRaw, u" 2. ab ");
}

TEST_F(TerminalInputTest, TheCaretGapIsTrustedUpToTheTerminalsLimit) {
    Scoped capture(TextFieldContextCapture::screenshotContextEnabled(), false);
    struct Case {
        const char* bundle;
        int spaces;
        bool trusted;
    };
    for (const Case& c : {Case{"com.googlecode.iterm2", 200, true}, Case{"com.googlecode.iterm2", 257, false},
                          Case{"com.apple.Terminal", 8, true}, Case{"com.apple.Terminal", 9, false}}) {
        SimTerminal t(sim.desktop(), {.bundleIdentifier = c.bundle, .columns = 300});
        t.showAgent({.output = {"out"}});
        t.type("ab" + std::string(static_cast<std::size_t>(c.spaces), ' '));
        TS::screenshotCaretActive().withLock([](bool& a) { a = true; });
        const auto result = extract(t);
        ASSERT_TRUE(result);
        const CGRect b = box(t, offsetOf(t, u"ab") + 1);
        const std::string label = std::string(c.bundle) + " " + std::to_string(c.spaces);
        if (c.trusted) {
            EXPECT_EQ(result->detectedTrailingSpaces, c.spaces) << label;
            EXPECT_EQ(result->userInput, "ab" + std::string(static_cast<std::size_t>(c.spaces), ' ')) << label;
            EXPECT_EQ(result->cursorRect, cellsRight(b, c.spaces)) << label;
            EXPECT_FALSE(caretFlag()) << label << ": the accessibility caret settled it";
        } else {
            EXPECT_FALSE(result->detectedTrailingSpaces) << label;
            EXPECT_EQ(result->cursorRect, b) << label;
            EXPECT_TRUE(caretFlag()) << label;
        }
    }
}

TEST_F(TerminalInputTest, ACaretBeforeTheLastCharacterGivesItsBox) {
    SimTerminal t(sim.desktop(), {.columns = 30});
    t.showAgent({});
    t.type("abc");
    const std::int64_t end = t.cursorOffset();
    t.setAccessibilityCaret(end - 1);  // a gap of -1
    const auto result = extract(t, {.caretLocation = end});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userInput, "abc");
    EXPECT_FALSE(result->detectedTrailingSpaces);
    EXPECT_EQ(result->cursorRect, box(t, end - 1));
}

TEST_F(TerminalInputTest, WideCharactersCountTheirCellsInTheGap) {
    // iTerm2 marks a wide character's second cell: the caret after it is two units on.
    SimTerminal t(sim.desktop(),
                  {.bundleIdentifier = "com.googlecode.iterm2", .columns = 30, .marksWideSecondCells = true});
    t.showAgent({});
    t.type("\u6F22\u5B57 ");
    const auto result = extract(t);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userInput, "\u6F22\u5B57 ") << "the marks dropped, the space counted";
    EXPECT_EQ(result->detectedTrailingSpaces, 1);
}

TEST_F(TerminalInputTest, WithCaptureOffNothingIsCachedAndNoScreenshotTaken) {
    for (const bool excluded : {false, true}) {
        std::optional<Scoped<bool>> off;
        if (!excluded) off.emplace(TextFieldContextCapture::screenshotContextEnabled(), false);
        SimTerminal t(sim.desktop(), {.bundleIdentifier = "com.apple.Terminal", .columns = 40});
        t.showAgent({});
        t.type("ab" + std::string(12, ' '));
        if (excluded) {
            TextFieldContextCapture::screenshotExcludedBundleIdentifiers().insert("com.apple.Terminal");
        }
        TS::ExtractionCache cache;
        const auto result = extract(t, {.cache = &cache});
        if (excluded) TextFieldContextCapture::screenshotExcludedBundleIdentifiers().reset();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->detectedTrailingSpaces);
        EXPECT_EQ(result->cursorRect, box(t, offsetOf(t, u"ab") + 1));
        EXPECT_FALSE(result->cursorRetryPlan);
        EXPECT_FALSE(cache.result);
        EXPECT_FALSE(caretFlag()) << "no detection ran";
    }
}

TEST_F(TerminalInputTest, APredictionEqualToTheInputDefersTheScreenshot) {
    SimTerminal t(sim.desktop(), {.columns = 40});
    t.showAgent({.output = {"out"}});
    t.type("ab" + std::string(12, ' '));
    const CGRect b = box(t, offsetOf(t, u"ab") + 1);
    for (const std::int64_t lifetime : {0, 100}) {
        Scoped cacheLifetime(TS::terminalExtractionCacheLifetimeMs(), lifetime);
        TS::ExtractionCache cache;
        cache.result = resultWith("", 1);
        const auto result = extract(t, {.cache = &cache, .predictedInput = "ab", .predictedTrailingSpaces = 1});
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->needsScreenshotConfirmation);
        EXPECT_EQ(result->userInput, "ab ");
        EXPECT_EQ(result->detectedTrailingSpaces, 1);
        EXPECT_EQ(result->cursorRect, cellsRight(b, 1));
        ASSERT_TRUE(result->deferredConfirmation);
        const TS::DeferredConfirmation& d = *result->deferredConfirmation;
        EXPECT_EQ(d.charRects, (std::vector<CGRect>{cellsAfter(b, 1), cellsAfter(b, 2), cellsAfter(b, 3)}));
        EXPECT_EQ(d.windowID, t.window().windowNumber());
        EXPECT_EQ(d.trimmedContent, "ab");
        EXPECT_EQ(d.contextBeforeInput, "out");
        EXPECT_EQ(d.lastCharRect, b);
        EXPECT_EQ(d.assumedTrailingSpaces, 1);
        EXPECT_FALSE(d.trailingChangedFromCache) << "the cache held the same count";
        EXPECT_FALSE(caretFlag()) << "no screenshot now";
        if (lifetime == 0) {
            EXPECT_FALSE(cache.afterPromptRaw) << "not stored while reuse is off";
        } else {
            ASSERT_TRUE(cache.result);
            EXPECT_FALSE(cache.result->needsScreenshotConfirmation) << "the stored result has no confirmation";
            EXPECT_EQ(cache.result->detectedTrailingSpaces, 1);
        }
    }
    // A different cached count, and none cached, both count as changed.
    TS::ExtractionCache other;
    other.result = resultWith("", 0);
    EXPECT_TRUE(extract(t, {.cache = &other, .predictedInput = "ab", .predictedTrailingSpaces = 1})
                    ->deferredConfirmation->trailingChangedFromCache);
    EXPECT_TRUE(extract(t, {.predictedInput = "ab", .predictedTrailingSpaces = 1})
                    ->deferredConfirmation->trailingChangedFromCache);
    // A prediction that differs from the input does not defer.
    EXPECT_FALSE(extract(t, {.predictedInput = "abc", .predictedTrailingSpaces = 1})->needsScreenshotConfirmation);
}

TEST_F(TerminalInputTest, TheCacheServesOnlyWithinItsLifetimeAfterAScreenshot) {
    SimTerminal t(sim.desktop(), {.columns = 30});
    t.showAgent({});
    t.type("hello");
    const TS::ExtractionResult remembered = resultWith("remembered", 1);
    auto primed = [&] {
        TS::ExtractionCache cache;
        cache.afterPromptRaw = u" hello";
        cache.result = remembered;
        cache.lastScreenshotTime = CACurrentMediaTime();
        return cache;
    };
    {
        TS::ExtractionCache cache = primed();
        EXPECT_NE(extract(t, {.cache = &cache})->userInput, "remembered") << "lifetime 0: never served";
    }
    Scoped lifetime(TS::terminalExtractionCacheLifetimeMs(), std::int64_t{100});
    TS::ExtractionCache cache = primed();
    EXPECT_EQ(extract(t, {.cache = &cache}), remembered);
    EXPECT_NE(extract(t, {.cache = &cache, .allowCacheReuse = false})->userInput, "remembered");
    cache = primed();
    EXPECT_NE(extract(t, {.cache = &cache, .predictedInput = "hello"})->userInput, "remembered");
    cache = primed();
    runtime.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(extract(t, {.cache = &cache}), remembered);
    runtime.advance(std::chrono::milliseconds(1));
    EXPECT_NE(extract(t, {.cache = &cache})->userInput, "remembered") << "at the lifetime it is stale";
    cache = primed();
    cache.lastScreenshotTime.reset();
    EXPECT_NE(extract(t, {.cache = &cache})->userInput, "remembered") << "only after a screenshot";
    cache = primed();
    t.type("!");
    EXPECT_NE(extract(t, {.cache = &cache})->userInput, "remembered") << "another raw input";
}

// Terminal reports a caret that settles nothing (far past the input); the screenshot decides.
class TerminalScreenshotInputTest : public TerminalInputTest {
protected:
    SimTerminal& terminal(const std::string& typed, bool dark = true) {
        terminals_.push_back(std::make_unique<SimTerminal>(
            sim.desktop(), sim::TerminalSpec{.columns = 40, .rows = 10, .darkScheme = dark}));
        SimTerminal& t = *terminals_.back();
        t.showAgent({.output = {"Done."}});
        t.type(typed);
        return t;
    }
    // The builder read up to the cursor; the caret the element reports is 20 units further.
    std::optional<TS::ExtractionResult> extractFarCaret(SimTerminal& t, TS::ExtractionCache* cache = nullptr) {
        const std::int64_t cursor = t.cursorOffset();
        t.setAccessibilityCaret(cursor + 20);
        return extract(t, {.cache = cache, .caretLocation = cursor});
    }

private:
    std::vector<std::unique_ptr<SimTerminal>> terminals_;
};

TEST_F(TerminalScreenshotInputTest, EachAgentInterfaceGivesItsInputContextSpacesAndBox) {
    for (const bool dark : {true, false}) {
        for (const int spaces : {0, 1}) {
            SimTerminal& t = terminal("fix it" + std::string(static_cast<std::size_t>(spaces), ' '), dark);
            TS::ExtractionCache cache;
            const auto result = extractFarCaret(t, &cache);
            ASSERT_TRUE(result);
            const CGRect r = box(t, offsetOf(t, u"fix it") + 5);
            EXPECT_EQ(result->userInput, "fix it" + std::string(static_cast<std::size_t>(spaces), ' '));
            EXPECT_EQ(result->contextBeforeInput, "Done.");
            EXPECT_EQ(result->detectedTrailingSpaces, spaces);
            EXPECT_EQ(result->cursorRect, cellsRight(r, spaces));
            EXPECT_EQ(cache.result, result);
            EXPECT_TRUE(cache.lastScreenshotTime);
            EXPECT_TRUE(caretFlag());
        }
    }
    // The chevron prompt and the menu above its border go the same way.
    for (const AgentInterface kind : {AgentInterface::chevronPrompt, AgentInterface::choiceMenu}) {
        SimTerminal t(sim.desktop(), {.columns = 40, .rows = 10});
        t.showAgent({.kind = kind, .output = {"\u6F22\u5B57"}, .choices = {"Yes"}});
        t.type("go ");
        // A menu is read up to its bottom border, where this terminal reports the caret.
        const std::int64_t border = offsetOf(t, u"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500") + 40;
        const std::int64_t readTo = kind == AgentInterface::choiceMenu ? border : t.cursorOffset();
        t.setAccessibilityCaret(readTo + 20);
        const auto result = extract(t, {.caretLocation = readTo});
        ASSERT_TRUE(result) << static_cast<int>(kind);
        EXPECT_EQ(result->userInput, "go ");
        EXPECT_EQ(result->contextBeforeInput,
                  kind == AgentInterface::choiceMenu ? "\u6F22\u5B57\n1. Yes" : "\u6F22\u5B57");
        EXPECT_EQ(result->detectedTrailingSpaces, 1);
    }
}

TEST_F(TerminalScreenshotInputTest, AnUndecidedScreenshotCarriesARetryPlan) {
    SimTerminal& t = terminal("fix it");
    t.setBlinkOn(false);
    TS::ExtractionCache cache;
    const auto result = extractFarCaret(t, &cache);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userInput, "fix it");
    EXPECT_FALSE(result->detectedTrailingSpaces);
    EXPECT_EQ(result->cursorRetryPlan, TS::CursorRetryPlan{TS::CursorAmbiguityReason::bothMatchBaseline});
    EXPECT_TRUE(cache.lastScreenshotTime) << "an ambiguous answer is cached too";

    sim.desktop().permissions().screenRecording = false;
    EXPECT_EQ(extractFarCaret(t)->cursorRetryPlan, TS::CursorRetryPlan{TS::CursorAmbiguityReason::captureFailed});
    sim.desktop().permissions().screenRecording = true;
}

TEST_F(TerminalScreenshotInputTest, TheCacheHoldsADetectionOnlyWithALifetime) {
    SimTerminal& t = terminal("fix it ");
    TS::ExtractionCache cache;
    ASSERT_EQ(extractFarCaret(t, &cache)->detectedTrailingSpaces, 1);
    // The caret blinks off: a fresh detection would be undecided.
    t.setBlinkOn(false);
    EXPECT_FALSE(extractFarCaret(t, &cache)->detectedTrailingSpaces) << "lifetime 0: written, never served";

    Scoped lifetime(TS::terminalExtractionCacheLifetimeMs(), std::int64_t{50});
    EXPECT_FALSE(extractFarCaret(t, &cache)->detectedTrailingSpaces) << "the undecided answer is served now";
    cache.clear();
    t.setBlinkOn(true);
    ASSERT_EQ(extractFarCaret(t, &cache)->detectedTrailingSpaces, 1);
    t.setBlinkOn(false);
    runtime.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(extractFarCaret(t, &cache)->detectedTrailingSpaces, 1) << "served within the lifetime";
    runtime.advance(std::chrono::milliseconds(30));
    EXPECT_FALSE(extractFarCaret(t, &cache)->detectedTrailingSpaces) << "measured again after it";
}

TEST_F(TerminalScreenshotInputTest, TheDetectionFlagStaysUntilTheCaretGapSettlesTheCaret) {
    SimTerminal& t = terminal("fix it");
    ASSERT_EQ(extractFarCaret(t)->detectedTrailingSpaces, 0);
    EXPECT_TRUE(caretFlag());
    // Steps that settle nothing leave it set: capture off, an empty input.
    {
        Scoped off(TextFieldContextCapture::screenshotContextEnabled(), false);
        EXPECT_FALSE(extractFarCaret(t)->detectedTrailingSpaces);
        EXPECT_TRUE(caretFlag());
    }
    SimTerminal& empty = terminal("");
    EXPECT_EQ(extract(empty)->detectedTrailingSpaces, 0);
    EXPECT_TRUE(caretFlag());
    // A second detection keeps it; the accessibility caret settling the caret clears it.
    ASSERT_EQ(extractFarCaret(t)->detectedTrailingSpaces, 0);
    EXPECT_TRUE(caretFlag());
    t.setAccessibilityCaret(std::nullopt);
    EXPECT_EQ(extract(t)->detectedTrailingSpaces, 0);
    EXPECT_FALSE(caretFlag());
}

TEST_F(TerminalInputTest, FailedReadsGiveTheBareResult) {
    SimTerminal t(sim.desktop(), {.columns = 30});
    t.showAgent({.output = {"out"}});
    t.type("abc");
    t.field().failRead("AXBoundsForRange", kAXErrorCannotComplete);
    TS::ExtractionCache cache;
    auto result = extract(t, {.cache = &cache});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userInput, "abc");
    EXPECT_FALSE(result->cursorRect);
    EXPECT_FALSE(cache.result) << "nothing cached";
    t.field().failRead("AXBoundsForRange", kAXErrorSuccess);

    const std::int64_t c = offsetOf(t, u"abc") + 2;
    t.field().text()->replaceBounds(CFRange{c, 1}, CGRect(10, 10, 0, 17));
    result = extract(t);
    EXPECT_FALSE(result->cursorRect) << "a box without width";

    EXPECT_FALSE(extract(t, {.caretLocation = 0})) << "no prompt in the text before the caret";
}

TEST_F(TerminalInputTest, DebugEntriesNeverCarryTheTerminalsText) {
    // Debug entries go to the diagnostic capture only; even there they carry no text.
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    Scoped debug(TS::terminalDebugLogging(), true);

    SimTerminal t(sim.desktop(), {.columns = 60});
    t.showAgent({.kind = AgentInterface::choiceMenu, .output = {"zebraoutput"}, .choices = {"Yes"}});
    t.type("quokkainput ");
    (void)extract(t);
    SimTerminal far(sim.desktop(), {.columns = 60});
    far.showAgent({.output = {"zebraoutput"}});
    far.type("quokkainput");
    far.setAccessibilityCaret(far.cursorOffset() + 20);
    (void)extract(far, {.caretLocation = far.cursorOffset()});
    (void)TS::textAfterAgentPrompt("zebraoutput \u276F quokkainput");
    (void)TS::extractTerminalInput("zebraoutput quokkainput", t.field().element(), 5, 5, "com.apple.Terminal", nullptr,
                                   std::nullopt, 0, true);
    const auto entries = DLS::shared().state().entries;
    DLS::shared().stopAfterSupportRequest();
    runtime.runUntilIdle();

    const auto mentions = [&](const char* word) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& e) { return e.find(word) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("menu prompt")) << "the parse wrote its entry";
    EXPECT_TRUE(mentions("luminances")) << "the detection wrote its entries";
    EXPECT_TRUE(mentions("no agent prompt")) << "the agent prompt test wrote its entry";
    for (const auto& e : entries) {
        EXPECT_EQ(e.find("quokka"), std::string::npos) << e;
        EXPECT_EQ(e.find("zebra"), std::string::npos) << e;
    }
}

TEST_F(TerminalInputTest, HostileTextNeverThrows) {
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        const char* pieces[] = {"\u276F", "\n", "\u2500", " ", "\u203A", "\u6F22", "a", "\u00A0"};
        text += pieces[(i * 31) % 8];
    }
    text += std::string(1, '\0');
    SimTerminal t(sim.desktop(), {.columns = 30});
    for (const std::int64_t caret : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1} << 40}) {
        EXPECT_NO_THROW((void)TS::extractTerminalInput(text, t.field().element(), caret, 3, "com.apple.Terminal",
                                                       nullptr, std::nullopt, 0, true));
    }
}

}  // namespace
}  // namespace quillet
