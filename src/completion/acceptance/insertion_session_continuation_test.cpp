// The insertion session's next-word continuation and the word-alternative accept, on the manual
// runtime with a text area of the simulated desktop read through the real field reader: which
// readings of the caret line the session explains, what each press records, and the field read
// back once the insertions have landed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "completion/acceptance/word_alternative_analytics_keys.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/keyboard_test_support.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using Session = CompletionManager::InsertionSession;
using State = IRC::SessionState;
using Names = LatencyTelemetry::MetricNames;

// The same identifier goes into the context, the session's field, the insertion target and the
// direct field reads, and the telemetry buckets and analytics attributes are compared with it, so
// changing it in one place alone would break those expectations.
constexpr const char* kEditor = "com.apple.TextEdit";

// The stamp taken here makes two edits with equal text unequal as a rule, since an edit carries
// its commit date. Comparisons therefore either copy the date across first or leave it out.
IRC::EM edit(std::string base, std::int64_t deletions, std::string inserted) {
    return {std::move(base), deletions, std::move(inserted), Date::now()};
}

// ---- Which lines a session explains ---------------------------------------------------------------

TEST(SessionStateForReadingTest, ExplainedLinesAndWhatTheyLeave) {
    // A state lists the text still to insert, the edits not yet seen in the field, and the line
    // the field should read. With no pending edits, the reference line is what a reading is
    // compared with.
    const State settled{" sentence is", {}, "Hello world"};
    const State landing = State::init(" sentence is", {edit("Hello", 0, " world")});
    // Both edits count from the line the one before them leaves: "Hello" plus " world" gives
    // "Hello world", the base of " is". The reading "Hello world" therefore confirms the first
    // edit and leaves the second pending.
    const State twoLanding = State::init(" here", {edit("Hello", 0, " world"), edit("Hello world", 0, " is")});
    const State correcting = State::init(" this", {edit("I liek", 4, "like")});
    // This is the precomposed spelling, while the reading in its case uses "e" followed by U+0301.
    // The bytes differ, but the two are canonically equivalent, so the line has to match.
    const std::string cafe = "caf\u00e9";
    const State accented{" au lait", {}, cafe};
    struct Case {
        const char* name;
        State before;
        std::string observed;
        bool terminal;
        // None means the reading is not explained, and the continuation then ends the session. An
        // explained line with nothing left is a different result: the state is present and its
        // remaining text is empty.
        std::optional<State> after;
    };
    // Typed text is cut from the front of the rest by whole characters. For "Hello world se" the
    // part after the reference is " se", three characters, so " sentence is" becomes "ntence is"
    // and the line read becomes the new reference. With an edit pending, the same cut starts from
    // the line that edit leads to.
    const Case cases[] = {
        {"no edits, the reference line", settled, "Hello world", false, settled},
        {"no edits, a typed prefix of the rest", settled, "Hello world se", false,
         State{"ntence is", {}, "Hello world se"}},
        {"no edits, typed text the rest does not begin with", settled, "Hello worldx", false, std::nullopt},
        {"no edits, a character deleted", settled, "Hello worl", false, std::nullopt},
        {"no edits, the caret at the line's start", settled, "", false, std::nullopt},
        {"no edits, the reference under canonical equivalence", accented, "cafe\u0301", false, accented},
        {"the edit not begun", landing, "Hello", false, landing},
        {"the edit half typed", landing, "Hello wo", false, landing},
        {"the edit landed", landing, "Hello world", false, State{" sentence is", {}, "Hello world"}},
        {"the edit landed after a space of the field's own", landing, "Hello  world", false,
         State{" sentence is", {}, "Hello  world"}},
        {"the edit landed and a prefix of the rest typed", landing, "Hello world s", false,
         State{"entence is", {}, "Hello world s"}},
        {"the edit landed and other text typed", landing, "Hello world!", false, std::nullopt},
        {"the whole rest typed", landing, "Hello world sentence is", false, State{"", {}, "Hello world sentence is"}},
        {"the first of two edits landed", twoLanding, "Hello world", false,
         State::init(" here", {edit("Hello world", 0, " is")})},
        {"one of four deletions made", correcting, "I lie", false, correcting},
        {"a line the edits never lead to", twoLanding, "Goodbye", false, std::nullopt},
        {"a terminal's redrawn spacing", State{" -la", {}, "$ ls"}, "$  ls", true, State{" -la", {}, "$ ls"}},
        {"a terminal, a typed prefix", State{" -la", {}, "$ ls"}, "$ ls -", true, State{"la", {}, "$ ls -"}},
    };
    for (const Case& c : cases) {
        // The caret's line start is left to its default here, so these cases turn on the text of
        // the line alone.
        std::optional<State> after = CompletionManager::sessionStateForReading(c.before, c.observed, c.terminal);
        // The commit dates of edits the reading leaves are the ones given.
        if (after && c.after) {
            // The loop below indexes both lists with one counter, so the sizes must agree before
            // it starts; a mismatch stops the test instead of reading past the end.
            ASSERT_EQ(after->pendingMutations.size(), c.after->pendingMutations.size()) << c.name;
            // The expected edits were built by separate calls to edit(), so their dates can differ
            // from those in the starting state. State equality would otherwise fail on time rather
            // than on text.
            for (std::size_t i = 0; i < after->pendingMutations.size(); ++i)
                after->pendingMutations[i].committedAt = c.after->pendingMutations[i].committedAt;
        }
        // Comparing the optionals also covers the cases the block above skips: a state where none
        // was expected, or none where a state was expected, fails here.
        EXPECT_EQ(after, c.after) << c.name;
    }
}

// ---- On the simulated desktop ---------------------------------------------------------------------

class SessionAcceptTest : public testing_support::KeyboardTest {
protected:
    // The base fixture goes first because the steps below use the desktop, the application and the
    // text area it provides.
    void SetUp() override {
        KeyboardTest::SetUp();
        // Every field read is counted.
        collaborators.cursorAttributesReader =
            [this](const AXUIElement& element, std::string_view bundleIdentifier, bool isGoogleDocs,
                   TS::ExtractionCache* cache, const std::optional<PredictedTerminalInput>& predicted,
                   const std::optional<TS::ExtractionResult>& terminalOverride, bool readerEnabled) {
                // The count rises only for reads made through this collaborator. Test code that
                // calls buildCursorAttributes directly, as show() and choose() do, leaves it
                // alone, so it measures the manager's own reads.
                ++fieldReads;
                return buildCursorAttributes(element, bundleIdentifier, isGoogleDocs, cache, predicted,
                                             terminalOverride, readerEnabled);
            };
        // The manager has to be owned by a shared_ptr: the continuation hands weak_from_this() to
        // its insertion task, and for an object without a shared owner that pointer would be
        // empty.
        manager = std::make_shared<CompletionManager>(ModelSpec{.identifier = "m"}, 4, collaborators.forManager());
        observeField();
        // Events posted during setup are dropped, so that a later check for no posted events
        // concerns the test's own actions.
        sim.desktop().clearPostedEvents();
    }
    // The order matters: timers stop while the manager still exists, then its last reference here
    // goes, then queued work drains, and the settings and base fixture are put back at the end.
    void TearDown() override {
        onActor([&] {
            // A continued press starts this poll, and it can still be waiting when a test ends,
            // because the tests advance time by less than the poll takes.
            sessionOf(*manager).insertion.stopInsertionPoll();
            SessionPartsTestAccess::cancelAcceptDisplayFallback(sessionOf(*manager).insertion);
        });
        manager->unregisterAllShortcuts();
        manager.reset();
        // Work queued before the reset runs out here, while the runtime of the base fixture is
        // still up.
        runtime.runUntilIdle();
        // These settings are reached through static accessors and outlive the fixture, so a value
        // set by one test would carry over into the next.
        CompletionManager::acceptRecolorEnabledSetting().reset();
        WordAlternativesSettings::leadWithSuggestedWord().reset();
        WordAlternativesSettings::mode().reset();
        KeyboardTest::TearDown();
    }

    template <class F>
    void onActor(F body) {
        // The body has finished by the time this returns, which is why callers can capture locals
        // by reference and read the results straight afterwards. An ASSERT inside a body leaves
        // only that body; the test around it goes on.
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }

    // The manager active on the text area, with its application's context.
    void observeField() {
        // A continuation needs both the context and the observed element before it reads the
        // field. With either missing it makes no reading and ends the session, so this also serves
        // to restore them after a case that took one away.
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = kEditor;
        fieldContext.appProperties.pid = app->pid();
        onActor([&] {
            manager->active = true;
            manager->context.withLock([&](auto& held) { held = fieldContext; });
            sessionOf(*manager).field.noteApplication(kEditor);
            manager->_observedUIElement.withLock([&](auto& holder) { holder.setValue(field->element()); });
        });
    }
    InsertionTarget target() const { return {app->pid(), kEditor, std::nullopt, false}; }
    // This puts a state in place without an accept, so a test can start from any mix of pending
    // edits and field text. The caller has to make the field agree with the state, for example by
    // typing "Hello world" when the edit is meant to have landed.
    void openSession(State state) {
        onActor([&] {
            sessionOf(*manager).insertion.beginInsertion(Session{std::move(state), target(), CompletionRequest{}});
        });
    }
    // This stands for the person's own typing: the text goes directly into the text area at its
    // caret and is not recorded as an edit of the session.
    void typeIntoField(const std::string& text) {
        field->text()->type(text);
        runtime.runUntilIdle();
    }
    // One next-word press's continuation; true when it continued the session.
    bool press() {
        bool continued = false;
        // False comes back without the regular accept being tried, so a test using this sees what
        // the continuation alone does. Tests of both together go through pressAccept().
        onActor([&] { continued = manager->continueInsertionSession(CompletionManager::AcceptStart{}); });
        return continued;
    }
    // Lets the insertion tasks run (a next word waits 10 ms), short of the insertion poll.
    std::string fieldAfterInsertions() {
        // Time has to be moved by hand on the manual runtime. The 200 ms cover the 10 ms wait of a
        // next word.
        runtime.advance(std::chrono::milliseconds(200));
        runtime.runUntilIdle();
        return fieldText();
    }
    // The state is copied on the actor, so the result is a snapshot that later presses do not
    // change. None means that no session is open.
    std::optional<State> sessionState() {
        std::optional<State> state;
        onActor([&] {
            if (sessionOf(*manager).insertion.openSession()) state = sessionOf(*manager).insertion.openSession()->state;
        });
        return state;
    }
    // The pending edits' texts as (base line, deletions, inserted text).
    std::vector<std::tuple<std::string, std::int64_t, std::string>> pendingEdits() {
        // The commit date is left out so that edits can be compared by plain equality. An empty
        // result can mean a settled session or no session, so tests that care check sessionState()
        // as well.
        std::vector<std::tuple<std::string, std::int64_t, std::string>> out;
        if (const auto state = sessionState()) {
            for (const IRC::EM& e : state->pendingMutations)
                out.emplace_back(e.baseLastLine, e.backspaceCount, e.insertedText);
        }
        return out;
    }

    // Declared before the manager, which calls them.
    testing::SwitchableCollaborators collaborators;
    std::shared_ptr<CompletionManager> manager;
    // This runs on through a whole test unless it is set back, as pressAccept() does before its
    // press.
    int fieldReads = 0;
};

// Words keep their leading space: " world is here" gives " world", then " is", then " here". The
// edits join without any spacing being added between them.
TEST_F(SessionAcceptTest, TwoQuickPressesTakeTheNextTwoWordsInOrderWithOneReadEach) {
    typeIntoField("Hello");
    openSession(State{" world is here", {}, "Hello"});
    bool first = false;
    bool second = false;
    // Both presses share one actor body, so no insertion task can run between them. The second
    // reading still shows "Hello" and must be explained as an edit not yet begun.
    onActor([&] {
        first = manager->continueInsertionSession({});
        second = manager->continueInsertionSession({});
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(second) << "the second reading shows the first word still to come";
    EXPECT_EQ(fieldReads, 2);
    using Edit = std::tuple<std::string, std::int64_t, std::string>;
    // The second edit starts from "Hello world", a line the field has not shown yet. Were it based
    // on the line read, it would start from "Hello" and the two edits would contradict each other.
    EXPECT_EQ(pendingEdits(), (std::vector<Edit>{{"Hello", 0, " world"}, {"Hello world", 0, " is"}}));
    EXPECT_EQ(sessionState()->remainingText, " here");
    EXPECT_EQ(sessionState()->referenceLine, "Hello world is");
    EXPECT_EQ(fieldAfterInsertions(), "Hello world is");

    // This reading matches the end of the last pending edit, so both edits are cleared at once and
    // " here" is taken from the rest.
    EXPECT_TRUE(press()) << "the field now shows both edits";
    EXPECT_EQ(fieldAfterInsertions(), "Hello world is here");
    EXPECT_EQ(fieldReads, 3);
}

// With " s" typed after "Hello world", the rest " sentence is" shrinks to "entence is" and the
// press inserts "entence", completing the person's word. When the whole rest was typed, nothing is
// left to insert, so the session ends and the press is handed on.
TEST_F(SessionAcceptTest, WhatThePersonTypedOfTheNextWordIsNeverTypedAgain) {
    struct Case {
        const char* name;
        std::string typed;  // after the landed first word
        bool pendingEdit;   // the first word still pending (else a cycle already confirmed it)
        bool continues;
        std::string field;
    };
    const Case cases[] = {
        {"a typed space and letter", " s", true, true, "Hello world sentence"},
        {"two typed letters", " se", true, true, "Hello world sentence"},
        {"typed letters a cycle already saw", " se", false, true, "Hello world sentence"},
        {"typed text the rest does not begin with", "x", true, false, "Hello worldx"},
        {"the whole rest typed", " sentence is", true, false, "Hello world sentence is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One text area serves the whole table, so the text of the previous case has to go first.
        field->text()->setText("");
        typeIntoField("Hello world" + c.typed);
        if (c.pendingEdit) {
            // The field already holds " world", so this edit has landed but no reading has
            // confirmed it. The other branch is the state after that confirmation, with the line
            // as reference.
            openSession(State::init(" sentence is", {edit("Hello", 0, " world")}));
        } else {
            openSession(State{" sentence is", {}, "Hello world"});
        }
        EXPECT_EQ(press(), c.continues);
        EXPECT_EQ(fieldAfterInsertions(), c.field);
        EXPECT_EQ(sessionState().has_value(), c.continues) << "a line the session does not explain ends it";
    }
}

// Typed text is counted in grapheme clusters, not bytes or code points. A thumbs-up with its skin
// tone is two code points but one character, and a cut between them would leave a stray modifier
// to insert.
TEST_F(SessionAcceptTest, EmojiAndCombiningMarksStayWholeCharacters) {
    struct Case {
        const char* name;
        std::string field;
        State session;
        std::string typed;  // by the person before the first press
        std::vector<bool> presses;
        std::string after;
    };
    // In the last case the person typed a bare "e" while the rest begins with "e" plus U+0301.
    // Those are different characters, so "e" is no prefix of the rest: the session ends and the
    // accent is not inserted on its own.
    const Case cases[] = {
        {"an emoji with its skin tone",
         "great",
         State{" \U0001F44D\U0001F3FD job", {}, "great"},
         "",
         {true, true},
         "great \U0001F44D\U0001F3FD job"},
        {"the emoji typed by the person",
         "great",
         State{" \U0001F44D\U0001F3FD job", {}, "great"},
         " \U0001F44D\U0001F3FD",
         {true},
         "great \U0001F44D\U0001F3FD job"},
        {"a word that begins with a combining mark's base",
         "caf",
         State{"e\u0301 au lait", {}, "caf"},
         "",
         {true, true},
         "cafe\u0301 au"},
        {"the base typed without its mark", "caf", State{"e\u0301 au lait", {}, "caf"}, "e", {false}, "cafe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->text()->setText("");
        typeIntoField(c.field + c.typed);
        openSession(c.session);
        for (const bool continues : c.presses) {
            EXPECT_EQ(press(), continues);
            // The word lands before the next press, so a second press reads a field that already
            // contains the first insertion.
            fieldAfterInsertions();
        }
        EXPECT_EQ(fieldText(), c.after);
    }
}

TEST_F(SessionAcceptTest, ACaretMovedASelectionOrNoFieldEndsTheSessionWithNothingTyped) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // In "Hi\nHello world" the second line starts at offset 3 and the text ends at 14. Caret 13 is
    // thus one character short of the end, caret 2 is the end of "Hi", and the range {9, 5} covers
    // "world". The last two cases leave no reading to judge.
    const Case cases[] = {
        {"caret back one character",
         [&] {
             field->text()->select({13, 0});
         }},
        {"caret at the line's start",
         [&] {
             field->text()->select({3, 0});
         }},
        {"caret on the line above",
         [&] {
             field->text()->select({2, 0});
         }},
        {"the last word selected",
         [&] {
             field->text()->select({9, 5});
         }},
        {"no observed element",
         [&] {
             onActor(
                 [&] { manager->_observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); }); });
         }},
        {"no field context", [&] { onActor([&] { manager->context.withLock([](auto& held) { held.reset(); }); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->text()->setText("");
        typeIntoField("Hi\nHello world");
        openSession(State{" sentence", {}, "Hello world"});
        c.change();
        // Clearing after the change rather than before it keeps the change itself out of the check
        // that the press posted nothing.
        sim.desktop().clearPostedEvents();
        EXPECT_FALSE(press());
        EXPECT_EQ(fieldAfterInsertions(), "Hi\nHello world");
        EXPECT_TRUE(sim.desktop().postedEvents().empty());
        EXPECT_FALSE(sessionState());
        // The last two cases take away the element or the context, and a case after them would
        // otherwise fail for the wrong reason.
        observeField();
    }
}

// The new edit's base is the line the last pending edit leads to, or the line read once the
// pending edits have landed. Only the part after the last line break counts: "Thanks," plus
// "\nBest" gives the base "Best".
TEST_F(SessionAcceptTest, TheNewEditStartsFromTheLineThePendingEditsLeave) {
    using Edit = std::tuple<std::string, std::int64_t, std::string>;
    struct Case {
        const char* name;
        std::string field;
        State session;
        Edit newEdit;
        std::string reference;
    };
    const Case cases[] = {
        {"a correction's deletions still pending",
         "I liek",
         State::init(" this time", {edit("I liek", 4, "like")}),
         {"I like", 0, " this"},
         "I like this"},
        {"a pending line break",
         "Thanks,",
         State::init(" regards", {edit("Thanks,", 0, "\nBest")}),
         {"Best", 0, " regards"},
         "Best regards"},
        {"a landed line break",
         "Thanks,\nBest",
         State::init(" regards", {edit("Thanks,", 0, "\nBest")}),
         {"Best", 0, " regards"},
         "Best regards"},
        {"a landed CR LF",
         "Dear Sam,\r\nBest",
         State::init(" regards", {edit("Dear Sam,", 0, "\r\nBest")}),
         {"Best", 0, " regards"},
         "Best regards"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->text()->setText("");
        typeIntoField(c.field);
        openSession(c.session);
        // The checks below dereference the state and take the last edit, so a press that did not
        // continue must stop the test here.
        ASSERT_TRUE(press());
        const auto edits = pendingEdits();
        ASSERT_FALSE(edits.empty());
        // New edits are appended, so the last one belongs to this press. The seeded edit may still
        // stand before it: it does in the first two cases, whose field has not reached its result,
        // and not in the line break cases that landed.
        EXPECT_EQ(edits.back(), c.newEdit);
        EXPECT_EQ(sessionState()->referenceLine, c.reference);
        // The session is closed before time moves on, so that this case's session is not still
        // open when the next one begins.
        onActor([&] { sessionOf(*manager).insertion.endInsertion(); });
        fieldAfterInsertions();
    }
}

// Once the last word is taken, the session is open but has nothing to insert. The continuation
// then returns before it reads the field and leaves the session alone, unlike a reading it cannot
// explain, which ends the session.
TEST_F(SessionAcceptTest, TheLastWordLeavesNothingToShowAndThenTheRegularAcceptRuns) {
    CompletionManager::acceptRecolorEnabledSetting().setValue(true);
    typeIntoField("Hello");
    openSession(State{" world", {}, "Hello"});
    ASSERT_TRUE(press());
    EXPECT_EQ(sessionState()->remainingText, "");
    // The display record is checked before time advances, since it is gone once the insertion task
    // has shown it.
    onActor([&] {
        ASSERT_TRUE(sessionOf(*manager).insertion.pendingAcceptDisplay());
        EXPECT_EQ(sessionOf(*manager).insertion.pendingAcceptDisplay()->greySuffix, "");
        EXPECT_TRUE(sessionOf(*manager).insertion.pendingAcceptDisplay()->recolorable);
    });
    EXPECT_EQ(fieldAfterInsertions(), "Hello world");
    onActor(
        [&] { EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay()) << "shown once the word was in"; });

    EXPECT_FALSE(press()) << "nothing remains: the press is a regular next-word accept";
    EXPECT_EQ(fieldReads, 1) << "and the continuation did not read the field for it";
    EXPECT_TRUE(sessionState()) << "the session stays for the reconciliation";
}

TEST_F(SessionAcceptTest, AWordIsReportedAsARapidBypassAndLatchesTheEpisodeOnce) {
    ScopedRecordingLatencyTelemetry telemetry;
    typeIntoField("Hello");
    openSession(State{" world is", {}, "Hello"});
    // An episode has to be open before the presses, because the first accepted word latches it and
    // the second finds it latched already. This is why only the first record carries the latched
    // count.
    onActor([&] {
        SessionPartsTestAccess::openEpisode(sessionOf(*manager).shown,
                                            SuggestionEpisodeTracker::Episode{"Hello world is", true, false});
    });
    ASSERT_TRUE(press());
    ASSERT_TRUE(press());
    onActor([&] {
        ASSERT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode);
        EXPECT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->hadAccept);
        EXPECT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->didLatch);
    });
    std::vector<std::map<std::string, std::int64_t>> counters;
    std::vector<std::map<std::string, std::int64_t>> sums;
    for (const auto& record : telemetry.collector->calls().records) {
        // The collector holds records of other families too, and they would upset the lists
        // compared below.
        if (record.family != LatencyTelemetry::Family::acceptance) continue;
        EXPECT_EQ(record.bucketParts, (std::vector<std::string>{kEditor, "word"}));
        counters.push_back(record.applied.counters);
        sums.push_back(record.applied.sums);
    }
    using Counts = std::map<std::string, std::int64_t>;
    // A rapid accept is a next-word accept too.
    EXPECT_EQ(counters, (std::vector<Counts>{
                            {{Names::accepted, 1}, {"mode.nextWord", 1}, {"mode.rapidBypass", 1}, {Names::latched, 1}},
                            {{Names::accepted, 1}, {"mode.nextWord", 1}, {"mode.rapidBypass", 1}}}));
    // Characters include the leading space: " world" counts six and " is" counts three.
    EXPECT_EQ(sums, (std::vector<Counts>{{{Names::acceptedWords, 1}, {Names::acceptedCharacters, 6}},
                                         {{Names::acceptedWords, 1}, {Names::acceptedCharacters, 3}}}));
}

// ---- Through the accept routine ---------------------------------------------------------------------

class SessionThroughAcceptTest : public SessionAcceptTest {
protected:
    // What a cycle leaves when it shows `suggestion` after the field's caret line: the open
    // session reconciled with its reading, the result, the snapshot of the drawn text, the
    // reading and the open claim.
    void show(const std::string& suggestion) {
        // Reading the field directly here leaves fieldReads untouched, so the cycle imitated by
        // this helper is not charged to a press.
        onActor([&] {
            const std::optional<CursorAttributes> reading = buildCursorAttributes(field->element(), kEditor, false);
            ASSERT_TRUE(reading);
            // Earlier insertions must have landed before this is called. pressAccept() sees to
            // that by waiting for the insertion before it returns.
            ASSERT_FALSE(manager->reconcilePendingEdits(reading)) << "a cycle shows nothing while edits are pending";
            // The same line goes into the result and the accept snapshot, so both describe the
            // field as it was when the suggestion was drawn.
            const std::string& typed = reading->textUpToCursorSanitizedLastLine;
            CompletionManager::CompletionResult result;
            result.userInputLastLine = Bytes(typed.begin(), typed.end());
            TZS tokens;
            tokens.tokens.push_back(TWP{-1, Bytes(suggestion.begin(), suggestion.end()), std::nullopt, std::nullopt});
            result.completions.push_back({tokens});
            result.completionRequest.completionType = EmojiCompletionType::regular();
            CompletionManager::DisplayedAcceptSnapshot snapshot{typed, suggestion, {tokens}, {}, std::nullopt};
            snapshot.completionRequest.completionType = EmojiCompletionType::regular();
            sessionOf(*manager).shown.serve(result);
            SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(*manager).shown, snapshot);
            sessionOf(*manager).shown.noteCaret(reading);
            // A press closes the claim on the suggestion, and this opens it again. It comes last,
            // when the result, the snapshot and the caret are in place for an accept to use.
            sessionOf(*manager).shown.allowAccept();
        });
    }
    // One press as the shortcuts make it; the field once the insertion has landed.
    std::string pressAccept(bool nextWord, bool acceptsCompletion = true, std::int64_t alternative = 0) {
        // The count restarts with this press and is saved below before time advances, so
        // pressReads covers the press and not reads made while the insertion lands.
        fieldReads = 0;
        (void)Task<void>::spawn(CompletionManagerActor::shared(),
                                [m = manager, nextWord, acceptsCompletion, alternative]() -> Task<void> {
                                    co_await m->accept(0, true, nextWord, alternative, acceptsCompletion, std::nullopt);
                                });
        runtime.runUntilIdle();
        pressReads = fieldReads;
        return fieldAfterInsertions();
    }
    // The acceptance modes reported since the last call.
    std::vector<std::string> modes() {
        runtime.runUntilIdle();
        std::vector<std::string> seen;
        for (const auto& record : telemetry.collector->calls().records) {
            if (record.family != LatencyTelemetry::Family::acceptance) continue;
            // The counters of a record are an ordered map, so the modes come out alphabetically: a
            // rapid accept yields "nextWord" and then "rapidBypass", whichever was counted first.
            for (const auto& [name, count] : record.applied.counters)
                if (name.rfind("mode.", 0) == 0) seen.push_back(name.substr(5));
        }
        // Emptying the collector makes a later call return only what was reported after this one.
        telemetry.collector->clear();
        return seen;
    }

    ScopedRecordingLatencyTelemetry telemetry;
    int pressReads = 0;
};

TEST_F(SessionThroughAcceptTest, NextWordPressesRunTheSessionWithOneReadEachAndNeverRepeatTypedText) {
    using Modes = std::vector<std::string>;
    // The first press is a regular accept that inserts "ample" to finish "example" and leaves an
    // open session with " text here today". The second press is served from that session.
    typeIntoField("Dear Sam, ex");
    show("ample text here today");
    EXPECT_EQ(pressAccept(true), "Dear Sam, example");
    EXPECT_EQ(modes(), Modes{"nextWord"});
    EXPECT_EQ(pressAccept(true), "Dear Sam, example text");
    EXPECT_EQ(pressReads, 1);
    EXPECT_EQ(modes(), (Modes{"nextWord", "rapidBypass"})) << "a rapid accept counts as a next-word accept too";

    // The rest is " here today". Taking off the typed " he" leaves "re today", so the press
    // inserts "re" and keeps " today".
    typeIntoField(" he");
    EXPECT_EQ(pressAccept(true), "Dear Sam, example text here") << "the typed part is taken, not typed again";
    EXPECT_EQ(pressReads, 1);
    EXPECT_EQ(sessionState()->remainingText, " today");
    EXPECT_EQ(modes(), (Modes{"nextWord", "rapidBypass"}));

    // At the start of the line the reading is empty, which neither matches the reference nor
    // extends it. The continuation ends the session after its one read, and the regular accept
    // then finds the claim withdrawn by the earlier continued presses.
    field->text()->select({0, 0});
    runtime.runUntilIdle();
    sim.desktop().clearPostedEvents();
    EXPECT_EQ(pressAccept(true), "Dear Sam, example text here") << "the caret left the session's line";
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
    EXPECT_FALSE(sessionState());
    EXPECT_EQ(pressReads, 1) << "the regular accept finds the suggestion claimed and reads nothing";
    EXPECT_TRUE(modes().empty());
}

TEST_F(SessionThroughAcceptTest, ALineTheSessionNoLongerExplainsIsServedByTheRegularAccept) {
    typeIntoField("Dear Sam, ex");
    show("ample text here");
    EXPECT_EQ(pressAccept(true), "Dear Sam, example");
    // The person typed their own word, and a cycle showed a new suggestion before the next press.
    typeIntoField(" words");
    // The new suggestion belongs to a line ending in " words", while the first session's rest
    // began with " text". Without this display the claim would still be closed and the regular
    // accept would have nothing to take.
    show(" of thanks");
    EXPECT_EQ(pressAccept(true), "Dear Sam, example words of");
    // The first press was not collected, so the list spans both presses and only its end matters.
    // A continued press would have put "rapidBypass" last.
    EXPECT_EQ(modes().back(), "nextWord");
    EXPECT_EQ(sessionState()->remainingText, " thanks") << "the new suggestion's rest";
}

TEST_F(SessionThroughAcceptTest, AWholeAcceptReplacesAnOpenSession) {
    typeIntoField("Dear Sam, ex");
    show("ample text here");
    EXPECT_EQ(pressAccept(true), "Dear Sam, example");
    show(" text here");
    // The first accept left a session with " text here" remaining. Taking the whole suggestion
    // must replace that session, or the next press would insert the same words a second time.
    EXPECT_EQ(pressAccept(false), "Dear Sam, example text here");
    ASSERT_TRUE(sessionState());
    EXPECT_EQ(sessionState()->remainingText, "");
    EXPECT_EQ(pressAccept(true), "Dear Sam, example text here") << "nothing remains to continue";
}

TEST_F(SessionThroughAcceptTest, AnAlternativeChosenThroughTheAcceptLeavesNothingToContinue) {
    typeIntoField("Hello");
    show(" world, this is");
    onActor([&] {
        sessionOf(*manager).shown.noteWordAlternatives({" there", " everyone"});
        // The list is accepted only for the line it was computed for, so the base line is set to
        // the line of the result on show.
        manager->wordAlternativesBaseLine = sessionOf(*manager).shown.servedResult()->userInputLastLine;
    });
    // The index counts from zero, so 1 picks " everyone". The session opened for it has no
    // remaining text, and the suggestion's " world, this is" must not follow the chosen word.
    EXPECT_EQ(pressAccept(false, false, 1), "Hello everyone");
    EXPECT_EQ(modes(), std::vector<std::string>{"wordAlternative"});
    EXPECT_EQ(pressAccept(true), "Hello everyone") << "the next word is the next cycle's to offer";
    EXPECT_TRUE(modes().empty());
}

// ---- The word-alternative accept ------------------------------------------------------------------

class WordAlternativeAcceptTest : public SessionAcceptTest {
protected:
    void SetUp() override {
        SessionAcceptTest::SetUp();
        showList();
    }
    // "Hello" in the field and the list computed for it.
    void showList() {
        // Field, list, base line and claim are all rebuilt here, so a table case can start afresh
        // after a choice has used up the claim or a case has dropped the base line.
        field->text()->setText("");
        typeIntoField("Hello");
        onActor([&] {
            CompletionManager::CompletionResult result;
            result.userInputLastLine = Bytes{'H', 'e', 'l', 'l', 'o'};
            result.wordAlternatives = {" there", " everyone", " friends"};
            result.completionRequest.completionType = EmojiCompletionType::regular();
            sessionOf(*manager).shown.serve(result);
            manager->wordAlternativesBaseLine = result.userInputLastLine;
            sessionOf(*manager).shown.allowAccept();
        });
    }
    // The accept with a reading of the field as it is now.
    void choose(std::int64_t index) {
        // This goes straight to the alternative's own accept, past the shared accept routine, and
        // reads the field at the moment of the choice, so text typed since the list was made is
        // seen.
        onActor([&] {
            const auto reading = buildCursorAttributes(field->element(), kEditor, false);
            ASSERT_TRUE(reading);
            manager->acceptWordAlternative(index, *reading, {});
        });
    }

    testing::RecordedAnalytics analytics;
};

TEST_F(WordAlternativeAcceptTest, TheChosenWordGoesInAsASessionWithNothingRemaining) {
    CompletionManager::acceptRecolorEnabledSetting().setValue(true);
    ScopedRecordingLatencyTelemetry telemetry;
    onActor([&] {
        SessionPartsTestAccess::openEpisode(sessionOf(*manager).shown,
                                            SuggestionEpisodeTracker::Episode{"Hello world", false, false});
    });
    choose(2);
    onActor([&] {
        // The choice closes the claim, just as a next word does, so the suggestion on show cannot
        // be accepted after it.
        EXPECT_FALSE(sessionOf(*manager).shown.acceptAllowed());
        ASSERT_TRUE(sessionOf(*manager).insertion.openSession());
        EXPECT_EQ(sessionOf(*manager).insertion.openSession()->target.pid, std::optional<std::int32_t>(app->pid()));
        EXPECT_EQ(sessionOf(*manager).insertion.openSession()->target.bundleIdentifier, kEditor);
        ASSERT_TRUE(sessionOf(*manager).insertion.openSession()->completionRequest);
        EXPECT_EQ(sessionOf(*manager).insertion.openSession()->completionRequest->completionType,
                  EmojiCompletionType::regular());
        ASSERT_TRUE(sessionOf(*manager).insertion.pendingAcceptDisplay());
        EXPECT_EQ(sessionOf(*manager).insertion.pendingAcceptDisplay()->greySuffix, "");
        // Recoloring is switched on above, yet the display after an alternative is not
        // recolorable; a continued next word under the same setting is. The episode likewise
        // counts an accept without latching.
        EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay()->recolorable);
        EXPECT_TRUE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->hadAccept);
        EXPECT_FALSE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode->didLatch);
    });
    using Edit = std::tuple<std::string, std::int64_t, std::string>;
    EXPECT_EQ(pendingEdits(), (std::vector<Edit>{{"Hello", 0, " friends"}}));
    EXPECT_EQ(sessionState()->remainingText, "");
    EXPECT_EQ(fieldAfterInsertions(), "Hello friends");
    // These 400 ms come on top of the 200 ms above and give the fallback time to act.
    runtime.advance(std::chrono::milliseconds(400));
    runtime.runUntilIdle();
    onActor([&] {
        EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay())
            << "the fallback armed after the insertion showed it";
    });

    std::vector<std::map<std::string, std::int64_t>> counters;
    for (const auto& record : telemetry.collector->calls().records) {
        if (record.family == LatencyTelemetry::Family::acceptance) counters.push_back(record.applied.counters);
    }
    using Counts = std::map<std::string, std::int64_t>;
    // The whole counter map is compared, so a latched count or a next-word mode reported for an
    // alternative would fail here.
    EXPECT_EQ(counters, (std::vector<Counts>{{{Names::accepted, 1}, {"mode.wordAlternative", 1}}}));

    EXPECT_FALSE(press()) << "no continuation after an alternative";
    EXPECT_EQ(fieldAfterInsertions(), "Hello friends");
}

TEST_F(WordAlternativeAcceptTest, AListForAnotherLineOrADigitBeyondItDoesNothing) {
    struct Case {
        const char* name;
        std::string typedMore;
        std::int64_t index;
        bool dropBaseLine;
    };
    // The list has three words, so 0 to 2 are valid and 3 is the first index past the end. In the
    // first case the index is good, but the line is now "Hello " and no longer the "Hello" of the
    // list.
    const Case cases[] = {
        {"one more typed character", " ", 0, false},
        {"the index of the word count", "", 3, false},
        {"a negative index", "", -1, false},
        {"no base line", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showList();
        typeIntoField(c.typedMore);
        if (c.dropBaseLine) onActor([&] { manager->wordAlternativesBaseLine.reset(); });
        sim.desktop().clearPostedEvents();
        choose(c.index);
        onActor([&] {
            // A refused choice must leave the claim open, so the suggestion can still be accepted,
            // and it must open no session and queue no insertion.
            EXPECT_TRUE(sessionOf(*manager).shown.acceptAllowed());
            EXPECT_FALSE(sessionOf(*manager).insertion.openSession());
            EXPECT_FALSE(sessionOf(*manager).insertion.pendingInsertionTask());
        });
        EXPECT_EQ(fieldAfterInsertions(), "Hello" + c.typedMore);
        EXPECT_TRUE(sim.desktop().postedEvents().empty());
        EXPECT_TRUE(analytics.recorder().events().empty());
    }
}

TEST_F(WordAlternativeAcceptTest, TheEventCarriesTheChoiceTheSettingsAndTheApplicationOnly) {
    struct Case {
        std::int64_t index;
        bool lead;
        WordAlternativesMode mode;
        bool led;
        const char* modeText;
    };
    // The led flag needs both the setting and the first word: index 0 with the setting on gives
    // true, while index 0 with it off, or index 1 or 2 with it on, gives false.
    const Case cases[] = {
        {0, true, WordAlternativesMode::afterPause, true, "afterPause"},
        {0, false, WordAlternativesMode::afterPause, false, "afterPause"},
        {1, true, WordAlternativesMode::onShortcut, false, "onShortcut"},
        {2, true, WordAlternativesMode::off, false, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        analytics.recorder().clear();
        WordAlternativesSettings::leadWithSuggestedWord().setValue(c.lead);
        WordAlternativesSettings::mode().setValue(c.mode);
        choose(c.index);
        const auto events = analytics.recorder().events();
        // The checks below use the first event, so an empty list must stop the test before that.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, WordAlternativeAnalyticsKeys::chosenEvent);
        const AnalyticsAttributes expected{
            {WordAlternativeAnalyticsKeys::index, c.index},
            {WordAlternativeAnalyticsKeys::count, std::int64_t{3}},
            {WordAlternativeAnalyticsKeys::ledWithSuggestedWord, c.led},
            {WordAlternativeAnalyticsKeys::mode, c.modeText},
            {WordAlternativeAnalyticsKeys::bundleIdentifier, kEditor},
        };
        // The full attribute set is compared, so an added attribute, such as the chosen word or
        // the field's text, would fail the test.
        EXPECT_EQ(events[0].attributes, std::optional(expected));
        // The choice left a session open and closed the claim. The session ends and its insertion
        // settles before the list is shown again, so that a late insertion does not land in the
        // next case's text.
        onActor([&] { sessionOf(*manager).insertion.endInsertion(); });
        fieldAfterInsertions();
        showList();
    }
}

}  // namespace
}  // namespace quillet
