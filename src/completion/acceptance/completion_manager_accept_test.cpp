// The accept routine: choosing, shaping and correcting the text as pure steps, then whole, next
// word, listed, emoji and corrected accepts on the simulated desktop, each reading the other
// application's field back after the insertion landed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "completion/acceptance/accept_settings.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signposts.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/installed.h"
#include "platform/sim/sim_cycle_fixtures.h"
#include "platform/sim/sim_test.h"
#include "platform/system/os_signposter.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_store.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Result = CompletionManager::CompletionResult;
using Snapshot = CompletionManager::DisplayedAcceptSnapshot;

// The simulated application, the manager's context and the "app:" override key are all built from
// this identifier, so a change here moves the three together.
constexpr const char* kEditor = "com.example.editor";

// Typed lines are handed over as bytes, which lets a row below cut a line in the middle of a
// character, as "caf\xC3" does.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Puts the whole text into a single token, so a completion's text is exactly the string given.
// Empty text gives a list without tokens.
TZS tokens(std::string_view text) {
    TZS string;
    if (!text.empty()) string.tokens.push_back(TWP{-1, bytesOf(text), std::nullopt, std::nullopt});
    return string;
}

// The completions are what follows `line`, not whole lines: "ample" made for "Dear Sam, ex" stands
// for "Dear Sam, example". An empty list gives a result that has no completion to choose.
Result resultFor(std::string line, const std::vector<std::string>& completions,
                 EmojiCompletionType type = EmojiCompletionType::regular()) {
    Result result;
    result.userInputLastLine = bytesOf(line);
    for (const std::string& completion : completions) result.completions.push_back({tokens(completion)});
    result.completionRequest.completionType = std::move(type);
    return result;
}

// Typed and shown text together form the line on screen. `shown` goes in twice, as text and as a
// token, so it is copied here while `typed` can be moved.
Snapshot snapshotFor(std::string typed, std::string shown, EmojiCompletionType type = EmojiCompletionType::regular()) {
    Snapshot snapshot{std::move(typed), shown, {tokens(shown)}, {}, std::nullopt};
    snapshot.completionRequest.completionType = std::move(type);
    return snapshot;
}

// 'teh' corrected to 'the' after the line's `before`.
ACS::ACR tehToThe(std::string before, bool trailingSpace = false) {
    ACS::ACR correction;
    correction.originalWord = "teh";
    correction.correctedWord = "the";
    // Counts the whole wrong word, three characters. The accept lowers it later by the start both
    // words share, so the edit for this correction deletes two.
    correction.backspaceCount = 3;
    correction.lineBeforeWord = bytesOf(before);
    correction.correctedPrefix = "the";
    correction.predictedTrailingSpace = trailingSpace;
    return correction;
}

// ---- Choosing the text ---------------------------------------------------------------------------

TEST(AcceptChoiceTest, TheSnapshotTheFirstMatchingCompletionOrTheListedOne) {
    // One row per rule of the choice. A row whose text is empty still expects a choice; a row
    // without text expects none, and on none the accept returns before it withdraws the claim.
    struct Case {
        const char* name;
        bool preferDisplayed;
        std::int64_t index;
        std::optional<Snapshot> snapshot;
        Result result;
        std::string typed;
        std::optional<std::string> text;  // none: the accept ends
        bool fromSnapshot;
    };
    // Holds a text to show and a correction at once. The row that uses it expects the result's
    // completion instead, marked as not from the snapshot, which is what lets the accept go on to
    // its autocorrection check.
    Snapshot corrected = snapshotFor("Dear Sam, teh", " cat");
    corrected.autocorrect = tehToThe("Dear Sam, ");
    // Has no completion at all. The expected choice is an empty text rather than none, because the
    // accept returns on none and would not reach the correction.
    Result correctionOnly = resultFor("Dear Sam, teh", {});
    correctionOnly.autocorrect = tehToThe("Dear Sam, ");
    // The three rows stand for "example", "excellent" and "extra". With "exc" typed the first no
    // longer fits, so the second is chosen and its "c" is cut off, leaving "ellent".
    const Result served = resultFor("Dear Sam, ex", {"ample", "cellent", "tra"});
    // These completions do not continue ":smi" but replace it, so the expected text is the whole
    // emoji, with nothing cut for what was typed.
    const Result emoji = resultFor("Great :smi", {"😄", "😃"}, EmojiCompletionType::emojiSearchFiltered(":smi"));
    const Case cases[] = {
        {"right after the display", true, 0, snapshotFor("Dear Sam, ex", "ample"), served, "Dear Sam, ex", "ample",
         true},
        {"two more typed characters", true, 0, snapshotFor("Dear Sam, ex", "ample"), served, "Dear Sam, exam", "ple",
         true},
        {"all of it typed: the result's completion, nothing left", true, 0, snapshotFor("Dear Sam, ex", "ample"),
         served, "Dear Sam, example", "", false},
        {"a diverged line", true, 0, snapshotFor("Dear Sam, ex", "ample"), served, "Dear Sam, ox", std::nullopt, false},
        {"no snapshot: the first completion that fits", true, 0, std::nullopt, served, "Dear Sam, exc", "ellent",
         false},
        {"a line behind the result's", true, 0, std::nullopt, served, "Dear Sam, ", "example", false},
        {"a snapshot with a correction is passed over", true, 0, corrected, resultFor("Dear Sam, teh", {" cat"}),
         "Dear Sam, teh", " cat", false},
        {"a snapshot of an emoji list is passed over for the first row", true, 0,
         snapshotFor("Great :smi", "😄", emoji.completionRequest.completionType), emoji, "Great :smi", "😄", false},
        {"a result holding only a correction", true, 0, std::nullopt, correctionOnly, "Dear Sam, teh", "", false},
        {"a correction-only result the line left", true, 0, std::nullopt, correctionOnly, "Dear Sam, tx", std::nullopt,
         false},
        {"a cut inside a character", true, 0, std::nullopt, resultFor("caf", {"\xC3\xA9 au lait"}), "caf\xC3",
         std::nullopt, false},
        {"listed: the second row", false, 1, snapshotFor("Dear Sam, ex", "ample"), served, "Dear Sam, ex", "cellent",
         false},
        {"listed: the last row", false, 2, std::nullopt, served, "Dear Sam, ex", "tra", false},
        {"listed: one beyond the end", false, 3, std::nullopt, served, "Dear Sam, ex", std::nullopt, false},
        {"listed: a negative index", false, -1, std::nullopt, served, "Dear Sam, ex", std::nullopt, false},
        {"listed: a row the line left", false, 0, std::nullopt, served, "Dear Sam, o", std::nullopt, false},
        {"listed emoji: the whole emoji", false, 1, std::nullopt, emoji, "Great :smi", "😃", false},
    };
    for (const Case& c : cases) {
        const std::optional<CompletionManager::AcceptChoice> choice =
            CompletionManager::chooseAcceptText(c.preferDisplayed, c.index, c.snapshot, c.result, bytesOf(c.typed));
        // Must be an assertion: it ends the test on a mismatch, so past the next line both
        // `choice` and `c.text` are known to hold a value.
        ASSERT_EQ(choice.has_value(), c.text.has_value()) << c.name;
        if (!choice) continue;
        EXPECT_EQ(choice->text, *c.text) << c.name;
        // The flag decides whether the accept runs its probes: a text taken from the snapshot goes
        // straight to the insert without them.
        EXPECT_EQ(choice->fromSnapshot, c.fromSnapshot) << c.name;
        // Compared with the result's type even where the snapshot was chosen, so a row's snapshot
        // and result have to carry the same type.
        EXPECT_EQ(choice->request.completionType, c.result.completionRequest.completionType) << c.name;
    }
}

TEST(AcceptChoiceTest, TheCaretMustStandWhereTheSuggestionWasMade) {
    // Derives the last line from `before`, so the two fields of a reading cannot disagree. The
    // caret stands between `before` and `after`.
    auto reading = [](std::string before, std::string after) {
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = before;
        attributes.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(before);
        attributes.textAfterCursorSanitized = std::move(after);
        return attributes;
    };
    struct Case {
        const char* name;
        CursorAttributes current;
        bool stands;
    };
    // The caret is after "ex" on the second line. Typing or deleting there changes only the text
    // before the caret, while moving the caret shifts characters from one side to the other, as in
    // "e" followed by "x".
    const CursorAttributes made = reading("Dear Sam,\nex", "\nBest, Ann");
    const Case cases[] = {
        {"the same reading", made, true},
        {"typed at the caret", reading("Dear Sam,\nexa", "\nBest, Ann"), true},
        {"deleted at the caret", reading("Dear Sam,\ne", "\nBest, Ann"), true},
        {"the caret moved back one character", reading("Dear Sam,\ne", "x\nBest, Ann"), false},
        {"the caret at the line's start", reading("Dear Sam,\n", "ex\nBest, Ann"), false},
        {"the caret on another line", reading("Dear Sam,\nex\nBest, ", "Ann"), false},
        {"the caret on the first line", reading("Dear Sam,", "\nex\nBest, Ann"), false},
        {"the window before the caret lost its first line", reading("ex", "\nBest, Ann"), false},
        {"text after the caret's line changed", reading("Dear Sam,\nex", "\nBest, Bob"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompletionManager::caretStandsWhereSuggested(c.current, made), c.stands) << c.name;
    }
    // A long text's window slides at its front while the person types at the end.
    const CursorAttributes long1 = reading("one\ntwo\nthree\nex", "");
    // The first line, "one", has slid out, yet "two" and "three" still agree above the caret's
    // line, and that is enough to know the place.
    EXPECT_TRUE(CompletionManager::caretStandsWhereSuggested(reading("two\nthree\nexa", ""), long1));
    // The same pair with the roles swapped: the shorter window may be the current reading or the
    // earlier one.
    EXPECT_TRUE(CompletionManager::caretStandsWhereSuggested(long1, reading("two\nthree\nexa", "")));
    // "four" stands where "three" was, so the line above the caret differs and the place no longer
    // matches, although the caret's own line would fit.
    EXPECT_FALSE(CompletionManager::caretStandsWhereSuggested(reading("two\nfour\nexa", ""), long1));
}

class AcceptShapingTest : public sim::SimTest {
protected:
    // The settings are reached through static accessors and outlive the fixture, so a value left
    // here would carry over into later tests.
    void TearDown() override {
        AcceptSettings::addSpaceAfterAcceptedWord().reset();
        AcceptSettings::addSpaceAfterTrimmedWord().reset();
        // No row sets this one, so the camel case row, "FooBar baz" cut to "Foo", runs with the
        // setting's default.
        AcceptSettings::splitCamelCaseWords().reset();
    }
};

TEST_F(AcceptShapingTest, TrimmedByTheFieldAndCutToTheNextWord) {
    // `after` is the field's text behind the caret. It can shorten the suggestion at its end
    // before the next word is cut from what is left.
    struct Case {
        const char* name;
        std::string text;
        std::string after;
        bool nextWord;
        bool addSpace;
        // Counts only when the field's text shortened the suggestion. " big text here" before "
        // here" becomes " big text"; the next word is then " big " with its space, and "text"
        // remains.
        bool addSpaceWhenTrimmed;
        std::string inserted;
        std::string remaining;
    };
    const Case cases[] = {
        {"whole, nothing after the caret", "ample text here", "", false, false, false, "ample text here", ""},
        {"whole, the field already holds the end", "ample text here", " here", false, false, false, "ample text", ""},
        {"the text after the caret on the next line only", "ample text here", "\n here", false, false, false,
         "ample text here", ""},
        {"next word", "ample text here", "", true, false, false, "ample", " text here"},
        {"next word with its space", "ample text here", "", true, true, false, "ample ", "text here"},
        {"next word of a trimmed text, its space by the trimmed setting", " big text here", " here", true, false, true,
         " big ", "text"},
        {"the trimmed setting does nothing untrimmed", " big text here", "", true, false, true, " big", " text here"},
        {"one word left", " here", "", true, false, false, " here", ""},
        {"a word after a combining mark", "\u0301 au lait", "", true, false, false, "\u0301", " au lait"},
        {"a CR LF break first", "\r\nBest wishes", "", true, false, false, "\r\nBest", " wishes"},
        {"a CR LF break after the word", "so.\r\nBest", "", true, false, false, "so", ".\r\nBest"},
        {"camel case cut", "FooBar baz", "", true, false, false, "Foo", "Bar baz"},
    };
    for (const Case& c : cases) {
        // Both settings are written for every row, so a row does not inherit the values of the one
        // before it.
        AcceptSettings::addSpaceAfterAcceptedWord().setValue(c.addSpace);
        AcceptSettings::addSpaceAfterTrimmedWord().setValue(c.addSpaceWhenTrimmed);
        const CompletionManager::ShapedAcceptText shaped =
            CompletionManager::shapeAcceptText(c.text, c.after, c.nextWord);
        EXPECT_EQ(shaped.text, c.inserted) << c.name;
        // Inserted and remaining text together give the suggestion without the end the field
        // already holds. That end is in neither part: "ample text here" before " here" gives
        // "ample text" and an empty rest.
        EXPECT_EQ(shaped.remainingText, c.remaining) << c.name;
    }
}

// The shared start is dropped from the text and from the deletions alike. For "teh" and "the" that
// is "t": three backspaces become two, and "he" is typed in place of "eh".
TEST(AcceptCorrectionEditTest, TheSharedStartIsKeptAndItsBackspacesSpared) {
    struct Case {
        const char* name;
        std::string original;
        std::string corrected;
        std::string prefix;
        std::int64_t backspaces;
        // The space is added when the correction predicts it and the setting allows it. A prefix
        // that already ends in a space keeps just that one.
        bool trailingSpace;
        bool addSpace;
        std::string text;
        std::int64_t deletes;
    };
    // Three rows show how the counting works. "recieve" and "receive" share "rec", three
    // characters against two backspaces, and the count stops at 0 instead of going to -1. The
    // family emoji is one shared character, so only "x" is deleted. The decomposed and the
    // composed "café" are equal, so of five characters four are kept and the last "e" is deleted.
    const Case cases[] = {
        {"teh to the", "teh", "the", "the", 3, false, false, "he", 2},
        {"a predicted space with the setting", "teh", "the", "the", 3, true, true, "he ", 2},
        {"a predicted space without the setting", "teh", "the", "the", 3, true, false, "he", 2},
        {"a prefix ending in a space gets no second one", "teh", "the", "the ", 3, true, true, "he ", 2},
        {"no shared start", "hte", "the", "the", 3, false, false, "the", 3},
        {"a shared start one above the backspaces", "recieve", "receive", "receive", 2, false, false, "eive", 0},
        {"characters, not bytes: a family emoji stays whole", "👨‍👩‍👧x", "👨‍👩‍👧y",
         "👨‍👩‍👧y", 2, false, false, "y", 1},
        {"canonically equal characters are shared", "cafe\u0301e", "caf\u00e9", "caf\u00e9", 5, false, false, "", 1},
    };
    for (const Case& c : cases) {
        ACS::ACR correction;
        correction.originalWord = c.original;
        correction.correctedWord = c.corrected;
        correction.correctedPrefix = c.prefix;
        correction.backspaceCount = c.backspaces;
        correction.predictedTrailingSpace = c.trailingSpace;
        const CompletionManager::AcceptCorrectionEdit edit = CompletionManager::correctionEdit(correction, c.addSpace);
        EXPECT_EQ(edit.text, c.text) << c.name;
        EXPECT_EQ(edit.deletes, c.deletes) << c.name;
    }
}

// ---- On the simulated desktop ----------------------------------------------------------------------

class AcceptTest : public sim::SimTest {
protected:
    void SetUp() override {
        editor = &sim.desktop().launch({.bundleIdentifier = kEditor, .name = "Editor"});
        // Starts empty. The tests fill it through fieldHolds, which also places the caret.
        field = &editor->addWindow({.title = "Doc", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = ""});
        sim.desktop().activate(*editor);
        editor->focus(*field);
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
        // Lets activation and focus settle before the manager is built and pointed at the field.
        runtime.runUntilIdle();
        // Every field read is counted and runs onRead first.
        collaborators.cursorAttributesReader =
            [this](const AXUIElement& element, std::string_view bundle, bool docs, TS::ExtractionCache* cache,
                   const std::optional<PredictedTerminalInput>& predicted,
                   const std::optional<TS::ExtractionResult>& terminal, bool enabled) {
                // Counted before the hook runs, so the hook is given 1 for the first read after a
                // reset.
                ++reads;
                // Runs before the field is read, so a change made in the hook is already part of
                // what this read returns. Tests use this to slip a key press in between two reads
                // of one accept.
                if (onRead) onRead(reads);
                // The real reader on the simulated field, so line, caret and text after the caret
                // come from the field's actual state and not from prepared values.
                return buildCursorAttributes(element, bundle, docs, cache, predicted, terminal, enabled);
            };
        manager = std::make_shared<CompletionManager>(ModelSpec{}, 4, collaborators.forManager());
        // An inactive manager gives up before it reads the field, so without this line each press
        // would do nothing.
        manager->active = true;
        PromptCoordinator::Context context;
        context.appProperties.bundleIdentifier = kEditor;
        context.appProperties.pid = editor->pid();
        // The accept needs both a context and an observed element and ends quietly when one is
        // missing. No focus tracking fills them here, so they are set by hand.
        manager->context.withLock([&](auto& held) { held = context; });
        manager->_observedUIElement.withLock([&](auto& held) { held.setValue(field->element()); });
        sessionOf(*manager).field.noteApplication(kEditor);
    }
    void TearDown() override {
        // Poll and fallback are stopped first, on the actor that owns the session, so that neither
        // is still due when the manager is released below.
        onActor([&] {
            sessionOf(*manager).insertion.stopInsertionPoll();
            SessionPartsTestAccess::cancelAcceptDisplayFallback(sessionOf(*manager).insertion);
        });
        // Released before the runtime drains. The insertion task is given a weak pointer to the
        // manager, so work still queued then finds the manager gone.
        manager.reset();
        runtime.runUntilIdle();
        // Overrides live in a shared store, not in the fixture, and would otherwise still apply in
        // the next test.
        AppOverridesStore::shared().deleteOverrides(std::string("app:") + kEditor);
        AcceptSettings::addSpaceAfterAcceptedWord().reset();
        AutocorrectSettings::autocorrectEnabled().reset();
        CompletionManager::acceptRecolorEnabledSetting().reset();
        Signposts::osSignpostsEnabled().reset();
    }

    // Returns after the body has run, so a body may write to the caller's locals by reference.
    // Draining the runtime also runs whatever else is ready, not just the body.
    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }

    // The field's text with the caret at its end, or at `caret` UTF-16 units.
    void fieldHolds(const std::string& text, std::optional<std::int64_t> caret = std::nullopt) {
        field->text()->setText(text);
        if (caret) field->text()->select({*caret, 0});
        runtime.runUntilIdle();
        // Events from the setup are dropped, so a later check that nothing was posted speaks about
        // the press alone.
        sim.desktop().clearPostedEvents();
    }
    std::string fieldText() { return field->text()->text(); }

    // The records a cycle leaves when it shows the first completion of a result for the line as
    // the field reads now: the result (made for resultLine, the read line when none), the
    // snapshot of what was drawn after the typed line, this reading as the cycle's, the claim open.
    void show(const std::vector<std::string>& completions, std::optional<std::string> resultLine = std::nullopt,
              EmojiCompletionType type = EmojiCompletionType::regular(), bool withSnapshot = true) {
        onActor([&] {
            // Reads the field directly and not through the counting reader, so showing a
            // suggestion neither raises `reads` nor triggers `onRead`.
            const std::optional<CursorAttributes> reading = buildCursorAttributes(field->element(), kEditor, false);
            // A failed assertion leaves just this lambda; the test itself goes on, with nothing
            // served.
            ASSERT_TRUE(reading);
            const std::string typed = reading->textUpToCursorSanitizedLastLine;
            // The result may be older than the field. Made for "Dear Sam, ex" with "ample" while
            // the field reads "Dear Sam, example", it leaves an empty snapshot text, because
            // everything was typed already.
            const std::string line = resultLine.value_or(typed);
            sessionOf(*manager).shown.serve(resultFor(line, completions, type));
            // Clears what an earlier show may have left, so a call without a snapshot or without
            // completions really has none.
            SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(*manager).shown, std::nullopt);
            if (withSnapshot && !completions.empty()) {
                const std::string full = line + completions.front();
                // The typed line has to be a start of the full line, or the cut below would take
                // the wrong part as the shown text.
                ASSERT_EQ(full.rfind(typed, 0), 0u);
                SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(*manager).shown,
                                                              snapshotFor(typed, full.substr(typed.size()), type));
            }
            // The accept compares its own reading with this one. A caret that has since moved away
            // ends the press before the claim is taken.
            sessionOf(*manager).shown.noteCaret(reading);
            // Opens the claim an accept withdraws. Until a new show opens it again, further
            // presses are refused.
            sessionOf(*manager).shown.allowAccept();
        });
    }

    // Runs one press to its end in two stages: first the press itself, whose traces are copied
    // into the fixture, then two seconds of simulated time for the poll and the display fallback,
    // which alter those traces.
    void accept(std::int64_t index, bool preferDisplayed, bool nextWord) {
        (void)Task<void>::spawn(CompletionManagerActor::shared(),
                                [m = manager, index, preferDisplayed, nextWord]() -> Task<void> {
                                    // No result is passed, so a listed press takes its row from
                                    // the served result. The word alternative index has no effect
                                    // while the accept flag is true.
                                    co_await m->accept(index, preferDisplayed, nextWord, 0, true, std::nullopt);
                                });
        runtime.runUntilIdle();
        // What the press itself did, before the insertion poll's cycle reads and reconciles.
        pressReads = reads;
        // Copied now, because the poll that follows reads the field and reconciles the session,
        // after which the pending edits may be gone.
        committed = session();
        onActor([&] { pendingDisplay = sessionOf(*manager).insertion.pendingAcceptDisplay(); });
        pressSignposts = signposts->records();
        // Emptied after copying, so the poll's signposts are kept out of this press's records.
        signposts->clear();
        runtime.advance(2s);
        runtime.runUntilIdle();
    }
    // Prefers the snapshot, which can be inserted without the probes. A listed press passes false
    // and so goes by the row index.
    void pressWhole() { accept(0, true, false); }
    void pressNextWord() { accept(0, true, true); }
    void pressListed(std::int64_t index) { accept(index, false, false); }

    // True while a press would still find the claim open. A refusal before the claim leaves it
    // true; an accept that got past it leaves it false.
    bool acceptable() {
        bool open = false;
        onActor([&] { open = sessionOf(*manager).shown.acceptAllowed(); });
        return open;
    }
    // Returns a copy of the state, or none when no insertion session is open, so the value can be
    // examined off the actor.
    std::optional<IRC::SessionState> session() {
        std::optional<IRC::SessionState> state;
        onActor([&] {
            if (sessionOf(*manager).insertion.openSession()) state = sessionOf(*manager).insertion.openSession()->state;
        });
        return state;
    }

    // Every field read; onRead runs before the read it is given the number of.
    int reads = 0;
    // The count at the end of the press itself. One means the field was read at the start only,
    // two that it was read again after the probes.
    int pressReads = 0;
    // The insertion session and the owed display the last press left.
    std::optional<IRC::SessionState> committed;
    std::optional<PendingAcceptDisplay> pendingDisplay;
    // The signposts of the last press, up to its insertion.
    std::shared_ptr<RecordingSignpostSink> signposts = std::make_shared<RecordingSignpostSink>();
    // Declared after `signposts`, which it is initialised from. Members are built in this order
    // and destroyed in reverse, so the recorder exists as long as it is installed.
    ScopedInstall<std::shared_ptr<SignpostSink>> signpostScope_{&OSSignposter::install, signposts};
    std::vector<SignpostRecord> pressSignposts;
    // May be empty. A test that captures loop variables in it has to clear it before they go out
    // of scope.
    std::function<void(int)> onRead;

    sim::SimApp* editor = nullptr;
    sim::SimElement* field = nullptr;
    testing::SwitchableCollaborators collaborators;
    std::shared_ptr<CompletionManager> manager;
};

TEST_F(AcceptTest, AWholeAcceptInsertsWhatTheFieldLacksOfTheSuggestion) {
    // The field moves on between showing and pressing: with "ample" shown after "ex" and "am"
    // typed since, the press has to insert just "ple".
    struct Case {
        const char* name;
        std::string shownAt;  // the field when the suggestion was shown
        std::string suggestion;
        std::string typedSince;
        std::string expected;
        int reads;  // two when the snapshot no longer applies and the probes ran
    };
    const Case cases[] = {
        {"right after the display", "Dear Sam, ex", "ample", "", "Dear Sam, example", 1},
        {"after two more typed characters", "Dear Sam, ex", "ample", "am", "Dear Sam, example", 1},
        {"typed all of it: nothing left, the probes still run", "Dear Sam, ex", "ample", "ample", "Dear Sam, example",
         2},
        {"a combining mark the field stores apart", "cafe", "\u0301 au lait", "\u0301", "cafe\u0301 au lait", 1},
        {"a suggestion that begins with a combining mark", "cafe", "\u0301 au lait", "", "cafe\u0301 au lait", 1},
        {"a CR LF text area keeps its line break", "Dear Sam,\r\nex", "ample", "a", "Dear Sam,\r\nexample", 1},
        {"after an emoji with a skin tone", "\U0001F44D\U0001F3FD ex", "ample", "a", "\U0001F44D\U0001F3FD example", 1},
    };
    for (const Case& c : cases) {
        fieldHolds(c.shownAt);
        show({c.suggestion});
        // Typed after the suggestion was recorded, so the snapshot's line lags behind the field
        // and has to be matched against what the person added.
        field->text()->type(c.typedSince);
        runtime.runUntilIdle();
        // The poll of the previous row also reads the field, so the count starts again right
        // before the press.
        reads = 0;
        pressWhole();
        EXPECT_EQ(fieldText(), c.expected) << c.name;
        EXPECT_FALSE(acceptable()) << c.name << ": claimed";
        // A session is opened even when nothing is left to insert, as in the row where the whole
        // suggestion was typed. Its edit then has an empty text.
        ASSERT_TRUE(committed) << c.name;
        EXPECT_EQ(committed->remainingText, "") << c.name;
        // The session refers to the caret's line alone, as it will read after the insert. For the
        // CR LF row that is "example", without the line above.
        EXPECT_EQ(committed->referenceLine, CursorAttributes::lastLine(c.expected)) << c.name;
        EXPECT_EQ(pressReads, c.reads) << c.name;
    }
}

TEST_F(AcceptTest, ACaretMovedOrASelectionOrADivergedLineInsertsNothingAndKeepsTheSuggestion) {
    struct Case {
        const char* name;
        std::function<void(sim::SimTextModel&)> change;
    };
    const Case cases[] = {
        {"the caret moved back one character",
         [](sim::SimTextModel& text) {
             // The field holds "Dear Sam, exa", 13 units long, so 12 puts the caret just before
             // the "a".
             text.select({12, 0});
         }},
        {"the caret at the line's start",
         [](sim::SimTextModel& text) {
             text.select({0, 0});
         }},
        {"a selection",
         [](sim::SimTextModel& text) {
             // Selects "Sam", so there is no plain caret at the line's end to insert at.
             text.select({5, 3});
         }},
        {"a diverged line", [](sim::SimTextModel& text) { text.type("o"); }},
    };
    for (const Case& c : cases) {
        fieldHolds("Dear Sam, ex");
        show({"ample"});
        // The typed "a" still fits the suggestion. What stops the press is therefore the change
        // made on the next line and not this letter.
        field->text()->type("a");
        c.change(*field->text());
        runtime.runUntilIdle();
        const std::string before = fieldText();
        sim.desktop().clearPostedEvents();
        pressWhole();
        EXPECT_EQ(fieldText(), before) << c.name;
        EXPECT_TRUE(sim.desktop().postedEvents().empty()) << c.name;
        // These refusals come before the accept withdraws the claim, so the suggestion stays open.
        EXPECT_TRUE(acceptable()) << c.name << ": the next cycle serves the field anew";
        EXPECT_FALSE(committed) << c.name;
    }
}

TEST_F(AcceptTest, ANextWordAcceptInsertsTheFirstWordAndKeepsTheRestInTheSession) {
    struct Case {
        const char* name;
        bool addSpace;
        std::string expected;
        std::string remaining;
    };
    const Case cases[] = {
        {"the word alone", false, "Dear Sam, example", " text here"},
        {"the word and its space", true, "Dear Sam, example ", "text here"},
    };
    for (const Case& c : cases) {
        AcceptSettings::addSpaceAfterAcceptedWord().setValue(c.addSpace);
        fieldHolds("Dear Sam, ex");
        show({"ample text here"});
        // The first row leaves a session that still holds " text here". Without this call the
        // second row's press would continue that session instead of choosing a text.
        onActor([&] { sessionOf(*manager).insertion.endInsertion(); });  // no session: the regular accept
        pressNextWord();
        EXPECT_EQ(fieldText(), c.expected) << c.name;
        ASSERT_TRUE(committed) << c.name;
        // The space belongs to one side only: inserted with the word it is gone from the rest,
        // which then begins with "text".
        EXPECT_EQ(committed->remainingText, c.remaining) << c.name;
        EXPECT_EQ(committed->referenceLine, CursorAttributes::lastLine(c.expected)) << c.name;
    }
}

TEST_F(AcceptTest, TheRestOfANextWordStaysOnScreenUntilTheInsertionsFallbackShowsIt) {
    CompletionManager::acceptRecolorEnabledSetting().setValue(true);
    fieldHolds("Dear Sam, ex");
    show({"ample text here"});
    pressNextWord();
    ASSERT_TRUE(pendingDisplay) << "owed until the insertion is seen";
    EXPECT_EQ(pendingDisplay->greySuffix, " text here");
    // An accept is recolorable when it is neither an emoji nor a correction, which holds for this
    // plain word.
    EXPECT_TRUE(pendingDisplay->recolorable);
    // No field report reaches this manager: only the fallback armed after the insertion took the
    // owed display and showed it.
    onActor([&] { EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay()); });

    fieldHolds("I like ");
    show({"cats"});
    pressListed(0);
    ASSERT_TRUE(pendingDisplay);
    // A whole accept owes a display too, with an empty rest, since no word of the suggestion is
    // left to draw.
    EXPECT_EQ(pendingDisplay->greySuffix, "");
}

TEST_F(AcceptTest, TheShortcutActionsReachTheAccept) {
    fieldHolds("Dear Sam, ex");
    show({"ample text here"});
    const CompletionManager::AcceptShortcutActions actions = CompletionManager::makeAcceptShortcutActions(manager);
    // The action returns at once; the insertion happens while the runtime runs and the clock
    // advances below.
    actions.nextWord();
    runtime.runUntilIdle();
    runtime.advance(2s);
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "Dear Sam, example");

    // Served for the line the first action produced, "Dear Sam, example", so the texts begin with
    // their own space.
    show({" text here", " words"});
    actions.fullAccept();
    runtime.runUntilIdle();
    runtime.advance(2s);
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "Dear Sam, example text here");

    show({"!", "?"});
    Result listed;
    onActor([&] { listed = *sessionOf(*manager).shown.servedResult(); });
    // The action carries the list it belongs to, and the index counts from 0 in that list, so 1
    // inserts "?".
    CompletionManager::makeIndexedAcceptAction(manager, listed)(1);
    runtime.runUntilIdle();
    runtime.advance(2s);
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "Dear Sam, example text here?");
}

TEST_F(AcceptTest, APasswordFieldGetsNothingEvenWithASuggestionStillOpen) {
    fieldHolds("Dear Sam, ex");
    show({"ample"});
    const sim::FixtureField password = sim::openPasswordField(sim.desktop(), "com.example.signin", "hunter");
    runtime.runUntilIdle();
    onActor([&] {
        PromptCoordinator::Context context;
        context.appProperties.bundleIdentifier = "com.example.signin";
        context.appProperties.pid = password.app->pid();
        manager->context.withLock([&](auto& held) { held = context; });
        // Context and observed element now name the password field, while the suggestion above was
        // shown for the editor's field and not withdrawn.
        manager->_observedUIElement.withLock([&](auto& held) { held.setValue(password.field->element()); });
    });
    sim.desktop().clearPostedEvents();
    pressWhole();
    EXPECT_EQ(password.field->text()->text(), "hunter");
    // The text alone would not reveal a key posted to another place, so the posted events are
    // checked as well.
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
}

TEST_F(AcceptTest, EveryWayOutEndsTheAcceptsIntervalOnce) {
    Signposts::osSignpostsEnabled().setValue(true);
    signposts->setRecording(true);
    struct Case {
        const char* name;
        std::function<void()> press;
    };
    // The interval has three places that end it: the accept itself when the field gives no
    // reading, the regular accept's guard object on each return, and the branch that continues a
    // session. The rows reach all three.
    const Case cases[] = {
        {"the snapshot inserted", [this] { pressWhole(); }},
        {"a listed row after the probes", [this] { pressListed(0); }},
        {"a row beyond the end", [this] { pressListed(5); }},
        {"a diverged line",
         [this] {
             field->text()->type("o");
             pressWhole();
         }},
        {"the manager inactive",
         [this] {
             // Set back after the press, because the rows share one manager and the next one needs
             // it active.
             manager->active = false;
             pressWhole();
             manager->active = true;
         }},
        {"a next word beside a session with a rest",
         [this] {
             onActor([&] {
                 // A session with the rest " more" sends the next word press to the continuing
                 // branch, which has to end the interval on its own before the accept returns.
                 sessionOf(*manager).insertion.beginInsertion(CompletionManager::InsertionSession{
                     IRC::SessionState::init(" more", {}), {editor->pid(), kEditor, std::nullopt, true}, std::nullopt});
             });
             pressNextWord();
         }},
    };
    for (const Case& c : cases) {
        fieldHolds("Dear Sam, ex");
        show({"ample", "cellent"});
        signposts->clear();
        c.press();
        // The accept's interval is the press's first; the field reads open their own.
        std::optional<std::uint64_t> accept;
        int begun = 0;
        int ended = 0;
        for (const SignpostRecord& record : pressSignposts) {
            // The first interval begun is taken as the accept's, which works because the accept
            // opens it before it reads the field. Other intervals are told apart by their id.
            if (!accept && record.type == OSSignpostType::intervalBegin) accept = record.id.rawValue;
            if (!accept || record.id.rawValue != *accept) continue;
            begun += record.type == OSSignpostType::intervalBegin;
            ended += record.type == OSSignpostType::intervalEnd;
        }
        ASSERT_TRUE(accept) << c.name;
        EXPECT_EQ(begun, 1) << c.name;
        // Zero would mean a way out that leaves the interval open, two that a branch and the guard
        // object both ended it.
        EXPECT_EQ(ended, 1) << c.name << ": ended once";
    }
}

TEST_F(AcceptTest, TwoQuickNextWordAcceptsInsertTheirWordsInOrder) {
    fieldHolds("Dear Sam, ex");
    show({"ample text here"});
    // Makes the first press take the regular accept, which opens a session with the rest. The
    // second press then has that session to continue.
    onActor([&] { sessionOf(*manager).insertion.endInsertion(); });
    // Both presses are decided before the first insertion has run.
    for (int press = 0; press < 2; ++press) {
        (void)Task<void>::spawn(CompletionManagerActor::shared(), [m = manager]() -> Task<void> {
            // The loop only queues both tasks; neither runs until the runtime does. The second
            // press cannot rely on the field showing the first word yet.
            co_await m->accept(0, true, true, 0, true, std::nullopt);
        });
    }
    runtime.runUntilIdle();
    runtime.advance(2s);
    runtime.runUntilIdle();
    // The first press takes "ample" and leaves " text here" in the session; the second takes "
    // text" from there. Choosing afresh from a field still at "ex" would have given "ample" again.
    EXPECT_EQ(fieldText(), "Dear Sam, example text");
}

TEST_F(AcceptTest, AnEndTheFieldAlreadyHoldsIsNotTypedAgain) {
    // 12 is the place right after "ex", so " here" follows the caret and is cut from the
    // suggestion's end: "ample text" is inserted.
    fieldHolds("Dear Sam, ex here", 12);
    show({"ample text here"});
    pressWhole();
    EXPECT_EQ(fieldText(), "Dear Sam, example text here");
}

TEST_F(AcceptTest, ListedAcceptsInsertTheirRowAndIndexesBeyondTheEndDoNothing) {
    fieldHolds("Dear Sam, ex");
    show({"ample", "cellent", "tra"});
    // One past the last row, since rows count from 0. No text is chosen, so the press ends before
    // the claim and the next one can still succeed.
    pressListed(3);
    EXPECT_EQ(fieldText(), "Dear Sam, ex");
    EXPECT_TRUE(acceptable());
    pressListed(2);
    EXPECT_EQ(fieldText(), "Dear Sam, extra");
    EXPECT_FALSE(acceptable());
    // Row 1 is valid, yet the accept before it withdrew the claim, so this press stops at the
    // first check.
    pressListed(1);
    EXPECT_EQ(fieldText(), "Dear Sam, extra") << "the claim holds until the next cycle serves";
}

TEST_F(AcceptTest, AnEmojiListAcceptReplacesTheTypedTriggerUnlessTheTriggerEnded) {
    // Taken from the classifier instead of built by hand, so the served type is what the same text
    // in the field yields when the accept classifies it again.
    const EmojiCompletionType type = EmojiCompletionSupport::completionType("Great :smi", true, kEditor, std::nullopt);
    ASSERT_NE(type.kind, EmojiCompletionType::Kind::regular) << "the trigger is an emoji search here";
    fieldHolds("Great :smi");
    show({"😄", "😃"}, std::nullopt, type, false);
    pressListed(1);
    EXPECT_EQ(fieldText(), "Great 😃");
    ASSERT_TRUE(committed);
    ASSERT_EQ(committed->pendingMutations.size(), 1u);
    // ":smi" is four characters, colon included. They are deleted and the emoji is typed in their
    // place; "Great " is left alone.
    EXPECT_EQ(committed->pendingMutations[0].backspaceCount, 4);

    fieldHolds("Great :smi");
    show({"😄", "😃"}, std::nullopt, type, false);
    // The space ends the search. The accept classifies the text before the caret once more after
    // the claim, finds no trigger and leaves without deleting anything.
    field->text()->type(" ");
    runtime.runUntilIdle();
    sim.desktop().clearPostedEvents();
    pressListed(0);
    EXPECT_EQ(fieldText(), "Great :smi ");
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
    EXPECT_FALSE(acceptable()) << "ended after the claim";
}

TEST_F(AcceptTest, TheAcceptReportsItsKindModeAndLatch) {
    ScopedRecordingLatencyTelemetry telemetry;
    // Turns each acceptance record into one string, its last bucket part followed by its counters,
    // and empties the collector, so a call returns what was reported since the previous call.
    auto acceptances = [&] {
        runtime.runUntilIdle();
        std::vector<std::string> seen;
        for (const auto& record : telemetry.collector->calls().records) {
            if (record.family != LatencyTelemetry::Family::acceptance) continue;
            std::string line = record.bucketParts.back();
            for (const auto& [name, count] : record.applied.counters) line += " " + name;
            seen.push_back(line);
        }
        telemetry.collector->clear();
        return seen;
    };
    fieldHolds("Dear Sam, ex");
    show({"ample text"});
    onActor([&] {
        // The episode's line is the one drawn on screen. The accept compares the typed line plus
        // the inserted text with it to decide whether the word latches.
        SessionPartsTestAccess::openEpisode(sessionOf(*manager).shown,
                                            SuggestionEpisodeTracker::Episode{"Dear Sam, example text", false, false});
    });
    pressNextWord();
    EXPECT_EQ(acceptances(), (std::vector<std::string>{"word accepted latched mode.nextWord"}));
    // Asserted first, because the two checks below read through the optional.
    ASSERT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode);
    EXPECT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->hadAccept);
    EXPECT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->didLatch);

    fieldHolds("Dear Sam, ex");
    show({"ample text"});
    pressWhole();
    EXPECT_EQ(acceptances(), (std::vector<std::string>{"word accepted mode.fullCompletion"}))
        << "an episode latches once";

    fieldHolds("Dear Sam, ex");
    // Accepting this gives "Dear Sam, excellent", while the episode opened below was drawn as
    // "Dear Sam, example".
    show({"cellent"});
    onActor([&] {
        SessionPartsTestAccess::openEpisode(sessionOf(*manager).shown,
                                            SuggestionEpisodeTracker::Episode{"Dear Sam, example", false, false});
    });
    pressWhole();
    EXPECT_EQ(acceptances(), (std::vector<std::string>{"word accepted mode.fullCompletion"}))
        << "an accept the drawn line disagrees with does not latch";
    EXPECT_FALSE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->didLatch);

    fieldHolds("Dear Sam, example");
    // Made for "Dear Sam, ex" while the field already holds all of "example", so the text to
    // insert is empty and the report is skipped.
    show({"ample"}, "Dear Sam, ex");
    pressWhole();
    EXPECT_TRUE(acceptances().empty()) << "nothing left to insert reports nothing";
}

// ---- Autocorrection at accept ----------------------------------------------------------------------

class AcceptAutocorrectTest : public AcceptTest {
protected:
    // The served result of a line that ends in 'teh', and the mid-word probe's remembered verdict.
    void showWithCorrection(const std::string& line, const std::string& before, const std::string& continuation,
                            bool trailingSpace = false) {
        // `line` has to be `before` followed by "teh", because the remembered correction names
        // exactly these two parts.
        fieldHolds(line);
        show({continuation});
        onActor([&] {
            const std::optional<std::string> word = ACS::trailingWord(line);
            ASSERT_TRUE(word);
            const std::optional<ACS::CheckedWord> checked = ACS::makeCheckedWord(*word, continuation);
            ASSERT_TRUE(checked);
            // Recorded under the text before the word, the word and its trailing separators. The
            // accept finds the verdict if its own check arrives at the same three values, which is
            // why they come from the same helpers and not from literals.
            manager->correctionMemo.record(tehToThe(before, trailingSpace),
                                           {bytesOf(before), checked->word, checked->trailingSeparators});
        });
    }
};

TEST_F(AcceptAutocorrectTest, ACorrectionDeletesTheWrongEndAndTypesTheRightOne) {
    ScopedRecordingLatencyTelemetry telemetry;
    testing::RecordedAnalytics analytics;
    showWithCorrection("I like teh", "I like ", " cat");
    // A listed press does not use the snapshot, so the correction is looked up. A press that
    // inserts the snapshot's text skips that step.
    pressListed(0);
    EXPECT_EQ(fieldText(), "I like the") << "the suggestion's own text is dropped";
    ASSERT_TRUE(committed);
    ASSERT_EQ(committed->pendingMutations.size(), 1u);
    // "teh" and "the" share the "t", so the three backspaces fall to two and "he" completes the
    // word.
    EXPECT_EQ(committed->pendingMutations[0].backspaceCount, 2);
    EXPECT_EQ(committed->pendingMutations[0].insertedText, "he");
    // The correction takes the place of the suggestion, so " cat" is not kept as a rest for a
    // later press.
    EXPECT_EQ(committed->remainingText, "");
    EXPECT_EQ(pressReads, 2) << "the line is read again after the probe";
    runtime.runUntilIdle();
    std::vector<std::string> kinds;
    for (const auto& record : telemetry.collector->calls().records)
        if (record.family == LatencyTelemetry::Family::acceptance) kinds.push_back(record.bucketParts.back());
    // The applied correction reports itself, and the general report leaves out this kind. Counting
    // in both places would show here as a second entry.
    EXPECT_EQ(kinds, (std::vector<std::string>{"autocorrect"})) << "the correction's count, no acceptance sample";
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "CompletionAccept.autocorrectApplied");
    EXPECT_EQ(events[0].attributes, tehToThe("I like ").analyticsProperties()) << "the source and scores, no words";
}

TEST_F(AcceptAutocorrectTest, AWholeAcceptOfAResultHoldingOnlyACorrectionAppliesIt) {
    showWithCorrection("I like teh", "I like ", " cat");
    onActor([&] {
        // No completion is left, so the correction is the only thing this press can apply.
        Result correctionOnly = resultFor("I like teh", {});
        correctionOnly.autocorrect = tehToThe("I like ");
        sessionOf(*manager).shown.serve(correctionOnly);
        Snapshot shown = snapshotFor("I like teh", "the");
        shown.autocorrect = correctionOnly.autocorrect;
        // Set after the result is served. The snapshot carries a correction, so it is passed over
        // and the press goes to the result, whose choice has an empty text and lets the correction
        // check run.
        SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(*manager).shown, shown);
    });
    pressWhole();
    EXPECT_EQ(fieldText(), "I like the");
}

TEST_F(AcceptAutocorrectTest, APredictedSpaceFollowsTheCorrectionWithTheSetting) {
    // Needed together with the predicted space passed below: the edit then types "he " after two
    // deletions.
    AcceptSettings::addSpaceAfterAcceptedWord().setValue(true);
    showWithCorrection("I like teh", "I like ", " cat", true);
    pressListed(0);
    EXPECT_EQ(fieldText(), "I like the ");
}

TEST_F(AcceptAutocorrectTest, TheSwitchOrTheApplicationsOverrideLeaveTheSuggestion) {
    struct Case {
        const char* name;
        std::function<void()> turnOff;
    };
    const Case cases[] = {
        {"the master switch", [] { AutocorrectSettings::autocorrectEnabled().setValue(false); }},
        {"autocorrectDisabled for the application",
         [] {
             AppOverrides overrides;
             overrides.autocorrectDisabled = true;
             // Stored under the "app:" key of the application in the manager's context, so the
             // override applies to this accept.
             AppOverridesStore::shared().setOverrides(std::string("app:") + kEditor, overrides);
         }},
    };
    for (const Case& c : cases) {
        c.turnOff();
        showWithCorrection("I like teh", "I like ", " cat");
        // Showing a suggestion does not count as a read, but the poll of the previous row does.
        reads = 0;
        pressListed(0);
        EXPECT_EQ(fieldText(), "I like teh cat") << c.name;
        EXPECT_EQ(pressReads, 1) << c.name << ": no probe, no second read";
        // Undone inside the loop: with the master switch still off, the second row would pass
        // without its override having any effect.
        AutocorrectSettings::autocorrectEnabled().reset();
        AppOverridesStore::shared().deleteOverrides(std::string("app:") + kEditor);
    }
}

TEST_F(AcceptAutocorrectTest, AChangeWhileTheProbesRanEndsTheAcceptWithTheClaimKept) {
    // `expected` is the field after the press, holding the person's own change and nothing from
    // the accept.
    struct Case {
        const char* name;
        std::string line;
        std::function<void()> meanwhile;
        std::string expected;
    };
    const Case cases[] = {
        {"a space typed after the word", "I like teh", [this] { field->text()->type(" "); }, "I like teh "},
        {"a key typed into the word", "I like teh", [this] { field->text()->type("m"); }, "I like tehm"},
        {"the caret moved", "I like teh",
         [this] {
             // The text stays the same and only the caret moves, to just after "I ", so the accept
             // has to notice the place and not just the words.
             field->text()->select({2, 0});
         },
         "I like teh"},
        {"another field took the focus", "I like teh",
         [this] { manager->_observedUIElement.withLock([&](auto& held) { held.setValue(editor->element()); }); },
         "I like teh"},
        {"the manager stopped", "I like teh", [this] { manager->active = false; }, "I like teh"},
        {"a new suggestion was served", "I like teh", [this] { sessionOf(*manager).shown.allowAccept(); },
         "I like teh"},
    };
    for (const Case& c : cases) {
        showWithCorrection(c.line, "I like ", " cat");
        reads = 0;
        onRead = [&](int read) {
            // The second read is the one made after the probe, and the hook runs just before it.
            // Active state, observed element and claim are checked after that read, so a change to
            // them made here is seen as well.
            if (read == 2) c.meanwhile();
        };
        pressListed(0);
        // The hook refers to the current row, which ends with this pass of the loop, and the reads
        // below must not trigger it.
        onRead = nullptr;
        EXPECT_EQ(fieldText(), c.expected) << c.name;
        EXPECT_FALSE(committed) << c.name << ": nothing was committed";
        onActor([&] {
            // Undoes the rows that stopped the manager or moved the observed element, since the
            // next row uses the same manager and field.
            manager->active = true;
            manager->_observedUIElement.withLock([&](auto& held) { held.setValue(field->element()); });
        });
    }
}

TEST_F(AcceptAutocorrectTest, AKeyTypedDuringTheProbeIsNeverTypedTwice) {
    fieldHolds("Dear Sam, ex");
    show({"ample"});
    // The field now ends in "exa", so the text searched out of the result is "mple".
    field->text()->type("a");
    runtime.runUntilIdle();
    // No snapshot rule: the accept searches the result and runs the probes.
    onActor([&] { SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(*manager).shown, std::nullopt); });
    onRead = [&](int read) {
        // Arrives while "mple" is already chosen. The second read shows "exam" where the first
        // showed "exa", so the accept gives up and the person's "m" stands alone.
        if (read == 2) field->text()->type("m");
    };
    pressWhole();
    EXPECT_EQ(fieldText(), "Dear Sam, exam") << "never exammple";
}

}  // namespace
}  // namespace quillet
