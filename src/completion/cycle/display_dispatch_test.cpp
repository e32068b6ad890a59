// The display dispatch's checks, anchor and epoch; the mirror step's preview rules; the caret
// and element tests; the enhanced-interface beacon. Fields come from the simulated desktop and
// are read through the program's own field reader where the reading matters.
#include "completion/cycle/display_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/ui_element_utilities.h"
#include "analytics/analytics_test_support.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/stage_timing.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/docs_page_test_support.h"
#include "foundation/installed.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_preference_keys.h"
#include "overlays/text_mirror_overlay_window.h"
#include "overlays/text_mirror_view.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_cycle_fixtures.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

constexpr const char* kEditor = "com.example.editor";
constexpr const char* kBrowser = "com.google.Chrome";
// A document address on the Docs host; together with the browser's identifier it makes the
// dispatch take its Docs branch.
constexpr const char* kDocsURL = "https://docs.google.com/document/d/1/edit";

// Puts the whole text into a single token, so the token's bytes are the suggestion exactly as
// written.
TZS tokens(const std::string& text) { return TZS{{TWP{-1, Bytes(text.begin(), text.end()), {}, {}}}}; }

class DisplayDispatchTest : public sim::SimTest {
public:  // the case tables arrange through the fixture
    // Starts each test with an active manager and a context, so the dispatch gets past its first
    // two checks unless a test changes them.
    DisplayDispatchTest() {
        manager->active = true;
        setContext(kEditor);
    }
    // Overrides and defaults live in process-wide stores, so whatever a test wrote there has to be
    // undone or it would change the outcome of later tests.
    ~DisplayDispatchTest() override {
        auto& overrides = AppOverridesManager::shared();
        for (const std::string& key : storedKeys) overrides.store().deleteOverrides(key);
        for (const char* app : {kEditor, kBrowser}) {
            overrides.clearAppBoolOverride("midLineCompletionsDisabled", app);
            overrides.clearAppBoolOverride("textMirroringEnabled", app);
        }
        overrides.setDomainBoolOverride("midLineCompletionsDisabled", false, "notes.example.org");
        for (std::string_view key :
             {CyclePreferenceKeys::midLineRequiresActiveTyping, CyclePreferenceKeys::rightToLeftCompletionsDisabled})
            UserDefaults::standard().removeObjectForKey(key);
        // The manager goes first and the runtime is drained afterwards, so work still queued meets
        // a manager that has gone and finishes before the fixture's other members are destroyed.
        manager.reset();
        runtime.runUntilIdle();
    }

    // Sets the application in two places because the code under test reads both: the dispatch and
    // the mirror take it from the context, the beacon from the session's field.
    void setContext(const std::string& bundleIdentifier, std::optional<std::string> url = std::nullopt) {
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = bundleIdentifier;
        // Any non-zero value will do; the mirror step would pass 0 on as no process at all.
        fieldContext.appProperties.pid = 4242;
        fieldContext.appProperties.url = std::move(url);
        manager->context.exchange(fieldContext);
        sessionOf(*manager).field.noteApplication(bundleIdentifier);
    }
    void storeOverrides(const std::string& key, const AppOverrides& entry) {
        AppOverridesManager::shared().store().setOverrides(key, entry);
        // Remembered for the destructor, which deletes each stored key.
        storedKeys.push_back(key);
    }
    static void setBool(std::string_view key, bool value) {
        UserDefaults::standard().setObject(PropertyList(value), key);
    }

    // A caret at the end of "Hello", with its rectangle.
    static CursorAttributes caret() {
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = "Hello";
        attributes.textUpToCursorSanitizedLastLine = "Hello";
        // Present by default, so a test of the missing rectangle has to reset it.
        attributes.cursorRect = CGRect{200, 180, 1, 16};
        attributes.isAtEndOfLine = true;
        return attributes;
    }

    // The editor's text area, frontmost.
    sim::SimElement& editorField() {
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = kEditor, .name = "Editor"});
        sim::SimElement& field = app.addWindow({.title = "Draft", .frame = {100, 100, 800, 500}})
                                     .addTextArea({.frame = CGRect{120, 160, 760, 400}, .text = "Hello"});
        sim.desktop().activate(app);
        app.focus(field);
        // Lets the launch, activation and focus settle before a test reads the field.
        runtime.runUntilIdle();
        return field;
    }

    template <class R>
    R onActor(std::function<R()> body) {
        // The body's result crosses from the actor through this optional. The lambda captures
        // locals by reference, which works because the runtime is drained before this function
        // returns. An R of void would not compile here.
        std::optional<R> out;
        CompletionManagerActor::shared().enqueue([&] { out = body(); });
        runtime.runUntilIdle();
        return *out;
    }
    int dispatch(const CursorAttributes& attributes, const AXUIElement& element,
                 CGRect visibleFrame = CGRect{120, 200, 760, 400}) {
        return onActor<int>([&] {
            // An empty result, no words after the caret and an arbitrary cycle number: the tests
            // vary only the attributes, the element, the context and the manager's state.
            return manager->dispatchCompletionDisplay(CompletionManager::CompletionResult{}, tokens(" world"),
                                                      attributes, element, "", 7, visibleFrame);
        });
    }
    void mirror(const CursorAttributes& attributes, std::optional<std::string> remainder = std::string(" world"),
                std::optional<CGRect> windowFrame = std::nullopt) {
        onActor<bool>([&] {
            // The field is 760 points wide, which the anchor test relies on to tell the field's
            // frame from a window's.
            manager->updateTextMirror(CGRect{120, 300, 760, 400}, windowFrame, attributes, remainder);
            // A dummy value, because onActor has to return something.
            return true;
        });
    }
    // The epoch the display routine last took up on the main thread.
    std::uint64_t shownEpoch() const { return manager->overlayManager->appliedDisplayEpoch; }
    // The mirror's text, none while no update made the window.
    std::optional<std::string> mirroredText() const {
        // The window is made by the first update that gets through, so none here means no update
        // ran, which differs from a mirror showing empty text.
        const auto& window = manager->overlayManager->textMirrorWindow;
        if (!window) return std::nullopt;
        return window->mirrorViewController()->mirrorView()->attributedText().string();
    }

    // Held by a shared pointer because the dispatch and the mirror step call weak_from_this.
    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    std::vector<std::string> storedKeys;
};

// The display hand-overs the stage timing heard.
int timedHandOvers = 0;
// Installed as a plain function, so its counter sits at namespace scope and keeps growing; tests
// compare it before and after instead of expecting a fixed number.
void countHandOver(StageTiming::Stage stage, StageTiming::TimePoint begin, StageTiming::TimePoint end) {
    if (stage == StageTiming::Stage::displayDispatch && begin <= end) ++timedHandOvers;
}

TEST_F(DisplayDispatchTest, TheChecksDecideWhetherADisplayStartsAndOnlyAStartRaisesTheEpoch) {
    // One element serves all the cases, since the checks under test depend on the attributes and
    // the manager rather than on the field.
    const AXUIElement field = editorField().element();
    // The keystroke benchmark ends a keystroke's latency at the first hand-over it hears.
    const ScopedInstall<StageTiming::Observer> timing{&StageTiming::install, &countHandOver};
    struct Case {
        const char* name;
        // Changes the fixture or the attributes just before the dispatch; the loop restores the
        // starting state for the next case.
        std::function<void(DisplayDispatchTest&, CursorAttributes&)> arrange;
        int expected;
    };
    // Three cases expect 0, so the epoch climbs from 0 to 3 over the table: at the plain caret, at
    // the missing rectangle in mirror mode and at the empty selection.
    const Case cases[] = {
        {"a caret rectangle", [](auto&, auto&) {}, 0},
        {"an inactive manager", [](auto& t, auto&) { t.manager->active = false; }, 1},
        {"no context", [](auto& t, auto&) { t.manager->context.exchange(std::nullopt); }, 1},
        {"no caret rectangle", [](auto&, auto& a) { a.cursorRect.reset(); }, 1},
        {"no caret rectangle in mirror mode",
         [](auto& t, auto& a) {
             a.cursorRect.reset();
             t.manager->isMirrorModeActive = true;
         },
         0},
        {"a selection", [](auto&, auto& a) { a.selectedText = "llo"; }, 1},
        {"an empty selection", [](auto&, auto& a) { a.selectedText = ""; }, 0},
        {"suppressed completions", [](auto&, auto& a) { a.completionsSuppressed = true; }, 1},
        {"a selection in mirror mode",
         [](auto& t, auto& a) {
             t.manager->isMirrorModeActive = true;
             a.selectedText = "H";
         },
         1},
    };
    for (const Case& c : cases) {
        // Earlier cases may have switched these or emptied the context, so all three are put back
        // before the next arrangement.
        manager->active = true;
        manager->isMirrorModeActive = false;
        setContext(kEditor);
        CursorAttributes attributes = caret();
        c.arrange(*this, attributes);
        // Taken per case because the manager is shared: the expected change is 1 for a started
        // display and 0 for a refusal, whatever the earlier cases added.
        const std::uint64_t epochBefore = manager->displayEpoch;
        const std::uint64_t shownBefore = shownEpoch();
        const int handOversBefore = timedHandOvers;
        EXPECT_EQ(dispatch(attributes, field), c.expected) << c.name;
        // A refusal must stay silent here, or the benchmark would take it for the end of a
        // keystroke.
        EXPECT_EQ(timedHandOvers, handOversBefore + (c.expected == 0 ? 1 : 0)) << c.name;
        EXPECT_EQ(manager->displayEpoch, epochBefore + (c.expected == 0 ? 1 : 0)) << c.name;
        // The display task ran with the new epoch, or no task was started.
        EXPECT_EQ(shownEpoch(), c.expected == 0 ? manager->displayEpoch : shownBefore) << c.name;
    }
}

TEST_F(DisplayDispatchTest, ADocsPageIsAnchoredToItsWindowAndShowsNothingWithoutOne) {
    setContext(kBrowser, kDocsURL);
    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = kBrowser, .name = "Browser"});
    // The simulated frame is measured from the top of the screen. In AppKit coordinates its lower
    // edge lies at 900 - 100 - 500 = 300, the y expected below.
    sim::SimWindow& window = browser.addWindow({.title = "Doc", .frame = {100, 100, 800, 500}});
    const sim::DocsPage page = sim::addDocsPage(window, {.names = testing::documentEditorPageNames()});
    sim.desktop().activate(browser);
    browser.focus(*page.field);
    runtime.runUntilIdle();

    // AppKit coordinates on the 900-point-high screen.
    EXPECT_EQ(windowFrameOfElement(page.field->element()), (CGRect{100, 300, 800, 500}));
    // With a readable window frame the Docs branch goes on to start a display, the first of this
    // manager.
    EXPECT_EQ(dispatch(caret(), page.field->element()), 0);
    EXPECT_EQ(manager->displayEpoch, 1u);

    // Without a window the anchor would be the zero rectangle: an invisible suggestion whose
    // Tab still inserts. Nothing is dispatched.
    sim::DocsPageWithoutWindow detached =
        sim::openDocsPageWithoutWindow(sim.desktop(), kBrowser, {.names = testing::documentEditorPageNames()});
    runtime.runUntilIdle();
    EXPECT_EQ(windowFrameOfElement(detached.page.field->element()), std::nullopt);
    // The caret and context are the same as in the accepted dispatch above; only the window is
    // missing, so it alone causes the refusal.
    EXPECT_EQ(dispatch(caret(), detached.page.field->element()), 1);
    // Still 1: the window check comes before the epoch is raised.
    EXPECT_EQ(manager->displayEpoch, 1u);
    EXPECT_EQ(shownEpoch(), 1u) << "no display task";

    // Outside Docs the element's window is never asked for.
    setContext(kEditor);
    // The same windowless element is accepted once the context is the editor's, because the anchor
    // is then the visible field frame.
    EXPECT_EQ(dispatch(caret(), detached.page.field->element()), 0);
}

TEST_F(DisplayDispatchTest, TextFieldsAndComboBoxesAreTextFieldLike) {
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = kEditor, .name = "Form"});
    sim::SimWindow& window = app.addWindow({.title = "Form", .frame = {0, 30, 600, 400}});
    sim::SimElement& roleless = window.addTextField({.text = "x"});
    // This is a text field whose role read fails, so a false result shows that a missing role is
    // not guessed from anything else.
    roleless.failRead(NSAccessibilityRoleAttribute, kAXErrorNoValue);
    // Holds references to the elements, so each row adds its own element to the window as the
    // table is built. Secure and search fields expect true because macOS gives them the text field
    // role and tells them apart by subrole.
    const struct {
        const char* name;
        sim::SimElement& element;
        bool expected;
    } cases[] = {
        {"text field", window.addTextField({.text = "a"}), true},
        {"combo box", window.addComboBox({.text = "b"}), true},
        {"secure field", window.addSecureField({.text = "c"}), true},
        {"search field", window.addSearchField({.text = "d"}), true},
        {"text area", window.addTextArea({.text = "e"}), false},
        {"button", window.addButton("OK"), false},
        {"no role", roleless, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTextFieldLikeElement(c.element.element()), c.expected) << c.name;
}

TEST_F(DisplayDispatchTest, TheBeaconGoesOncePerApplicationForItsOwnStoredEntryOnly) {
    testing::RecordedAnalytics analytics;
    const AXUIElement field = editorField().element();
    // Counts by name, so other events the dispatch may log do not disturb the numbers.
    const auto beacons = [&] {
        int n = 0;
        for (const auto& e : analytics.recorder().events())
            if (e.name == "AppOverrides.EnhancedUIPossiblyHelped") ++n;
        return n;
    };
    AppOverrides enhanced;
    enhanced.needsEnhancedUserInterface = true;

    // Inherited values do not count: the default entry asks for the enhanced interface.
    storeOverrides(std::string(AppOverrides::kDefaultKey), enhanced);
    // The result is not checked here; the dispatch only has to get as far as the beacon, which an
    // active manager with a plain caret does.
    dispatch(caret(), field);
    // Zero although the default entry asks for the interface, since the lookup reads the
    // application's own key alone.
    EXPECT_EQ(beacons(), 0);

    // Nothing was remembered, so the application's own entry is found at the next display.
    storeOverrides(std::string(AppOverrides::kAppKeyPrefix) + kEditor, enhanced);
    dispatch(caret(), field);
    // The second display finds the identifier in the manager's set and returns before the store is
    // read, so the count stays at 1.
    dispatch(caret(), field);
    ASSERT_EQ(beacons(), 1);
    const auto event = analytics.recorder().events().back();
    EXPECT_EQ(event.attributes, (AnalyticsAttributes{{"bundleIdentifier", std::string(kEditor)}}));
    EXPECT_TRUE(event.flags.isEmpty());

    // An alias is looked up under its canonical key and reported as the manager holds it.
    const std::string alias = "com.openai.atlas.web";
    // Stored under the canonical identifier while the context below holds the alias, so the beacon
    // fires only if the lookup converts one into the other.
    storeOverrides("app:" + AppOverridesManager::canonicalBundleIdentifier(alias), enhanced);
    setContext(alias);
    dispatch(caret(), field);
    ASSERT_EQ(beacons(), 2);
    // The attribute carries the alias, not the canonical form used for the key.
    EXPECT_EQ(analytics.recorder().events().back().attributes, (AnalyticsAttributes{{"bundleIdentifier", alias}}));

    // A new manager sends it again.
    manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    // A fresh manager needs the same preparation the fixture's constructor gave the first one, or
    // the dispatch would return before the beacon.
    manager->active = true;
    setContext(kEditor);
    dispatch(caret(), field);
    // The editor was already reported by the previous manager; a third event shows that the memory
    // belongs to the manager and not to the process.
    EXPECT_EQ(beacons(), 3);

    // Without a bundle identifier there is nothing to look up.
    sessionOf(*manager).field.noteApplication(std::nullopt);
    // Emptied so that an already reported application cannot be the reason for silence; only the
    // missing identifier is left to explain it.
    manager->enhancedUIPossiblyHelpedBeaconedApps.clear();
    dispatch(caret(), field);
    EXPECT_EQ(beacons(), 3);
}

TEST_F(DisplayDispatchTest, TheMirrorPreviewsAtTheEndOfALineAndMidLineByTheRules) {
    manager->isMirrorModeActive = true;
    // A caret with text on both sides, the base for the cases; those about the end of a line set
    // that flag themselves.
    CursorAttributes midLine = caret();
    midLine.isAtEndOfLine = false;
    midLine.textAfterCursorSanitized = " there";
    struct Case {
        const char* name;
        std::function<void(DisplayDispatchTest&, CursorAttributes&)> arrange;
        // Whether the remainder shows up in the mirror; the mirror itself is expected to refresh
        // in every case.
        bool previewed;
    };
    // Each refusing mid-line case after the first lifts the typing requirement, so the rule it is
    // named for has to do the refusing.
    const Case cases[] = {
        {"mid-line, not typing", [](auto&, auto&) {}, false},
        {"mid-line, typing", [](auto& t, auto&) { sessionOf(*t.manager).field.noteTypingMidLine(true); }, true},
        {"mid-line, the setting off",
         [](auto&, auto&) { setBool(CyclePreferenceKeys::midLineRequiresActiveTyping, false); }, true},
        {"mid-line, the application's override",
         [](auto&, auto&) {
             // With the requirement off this caret would be previewed, as the case before shows,
             // so the override alone accounts for the refusal.
             setBool(CyclePreferenceKeys::midLineRequiresActiveTyping, false);
             AppOverridesManager::shared().setAppBoolOverride("midLineCompletionsDisabled", true, kEditor);
         },
         false},
        {"mid-line, the page's override",
         [](auto& t, auto&) {
             setBool(CyclePreferenceKeys::midLineRequiresActiveTyping, false);
             // The www prefix and the path are there on purpose: the override below names the bare
             // host and still has to match.
             t.setContext(kEditor, "https://www.notes.example.org/page");
             AppOverridesManager::shared().setDomainBoolOverride("midLineCompletionsDisabled", true,
                                                                 "notes.example.org");
         },
         false},
        {"a terminal agent's prompt",
         [](auto& t, auto& a) {
             setBool(CyclePreferenceKeys::midLineRequiresActiveTyping, false);
             // Typing is noted and the requirement is off, so both ways of allowing a mid-line
             // preview are open and the agent's prompt still refuses.
             sessionOf(*t.manager).field.noteTypingMidLine(true);
             a.environmentContextSource = EnvironmentContextSource::tuiAgent;
         },
         false},
        {"a terminal agent's prompt at the end of its line",
         [](auto&, auto& a) {
             a.environmentContextSource = EnvironmentContextSource::tuiAgent;
             // The source is the same as in the case before; reaching the end of the line skips
             // the mid-line rules and the preview comes back.
             a.isAtEndOfLine = true;
         },
         true},
        {"the end of the line, a selection",
         [](auto&, auto& a) {
             a.isAtEndOfLine = true;
             // The place would allow a preview, but a selection means no completion can be
             // offered, so the remainder is held back.
             a.selectedText = "lo";
         },
         false},
    };
    for (const Case& c : cases) {
        // Typing state and context are reset before arranging, because a case may have noted
        // typing or set a page address that would decide the next one.
        sessionOf(*manager).field.noteTypingMidLine(false);
        setContext(kEditor);
        CursorAttributes attributes = midLine;
        c.arrange(*this, attributes);
        mirror(attributes);
        const std::optional<std::string> text = mirroredText();
        // Stops the test when there is no mirror at all, since the next line dereferences the
        // text.
        ASSERT_TRUE(text) << c.name << ": the mirror is refreshed with or without a preview";
        EXPECT_EQ(text->find("world") != std::string::npos, c.previewed) << c.name << ": " << text->size();
        // Overrides and the preference are put back here rather than only in the destructor,
        // because the following cases run in the same test.
        AppOverridesManager::shared().clearAppBoolOverride("midLineCompletionsDisabled", kEditor);
        AppOverridesManager::shared().setDomainBoolOverride("midLineCompletionsDisabled", false, "notes.example.org");
        UserDefaults::standard().removeObjectForKey(CyclePreferenceKeys::midLineRequiresActiveTyping);
    }
}

TEST_F(DisplayDispatchTest, TheMirrorIsLeftAloneOutsideMirrorModeAndAnchoredToTheDocsWindow) {
    // The fixture leaves mirror mode off, so this update returns before anything is queued and no
    // mirror window is made.
    mirror(caret());
    EXPECT_FALSE(mirroredText()) << "not in mirror mode";
    manager->isMirrorModeActive = true;
    // Mirror mode is now on, which leaves the inactive manager as the only reason for the update
    // to be dropped.
    manager->active = false;
    mirror(caret());
    EXPECT_FALSE(mirroredText()) << "inactive";

    manager->active = true;
    setContext(kBrowser, kDocsURL);
    // Its width of 900 differs from the field's 760, so the mirror's width tells which frame was
    // used as the anchor.
    const CGRect windowFrame{50, 50, 900, 700};
    mirror(caret(), std::string(" world"), windowFrame);
    ASSERT_TRUE(mirroredText());
    const CGRect docsFrame = manager->overlayManager->textMirrorWindow->frame();
    EXPECT_EQ(docsFrame.size.width, 900) << "as wide as the window";

    setContext(kEditor);
    // The window frame is passed again but the context is no longer Docs, so the field's frame has
    // to win.
    mirror(caret(), std::string(" world"), windowFrame);
    EXPECT_EQ(manager->overlayManager->textMirrorWindow->frame().size.width, 760) << "as wide as the field";

    // Without a context the mirror is still refreshed.
    manager->context.exchange(std::nullopt);
    // The remainder differs from the earlier ones, so finding it in the mirror proves that this
    // update ran and the text is not left over.
    mirror(caret(), std::string(" again"));
    EXPECT_EQ(mirroredText(), "Hello again");
}

TEST_F(DisplayDispatchTest, AMirrorUpdateForAManagerThatWentDoesNothing) {
    manager->isMirrorModeActive = true;
    // A share of the overlay manager is kept so that it can still be examined after the completion
    // manager has gone.
    const std::shared_ptr<CompletionOverlayManager> overlays = manager->overlayManager;
    // The manager goes right after the step, before the main queue takes the update.
    CompletionManagerActor::shared().enqueue([&] {
        // The update and the reset share one actor job, so the manager is released straight after
        // the update is queued.
        manager->updateTextMirror(CGRect{0, 0, 100, 40}, std::nullopt, caret(), std::string(" world"));
        manager.reset();
    });
    runtime.runUntilIdle();
    // The window is created by the first update that runs, so its absence shows that the queued
    // one was skipped.
    EXPECT_FALSE(overlays->textMirrorWindow);
}

TEST_F(DisplayDispatchTest, TheCaretAllowsACompletionByItsStateTheMirrorAndTheDirection) {
    struct Case {
        const char* name;
        std::function<void(DisplayDispatchTest&, CursorAttributes&)> arrange;
        bool expected;
    };
    // Three ways around a missing rectangle appear here: having one, mirror mode being active, and
    // mirroring being enabled for the application. Suppression still wins over an active mirror.
    const Case cases[] = {
        {"a plain caret", [](auto&, auto&) {}, true},
        {"suppressed", [](auto&, auto& a) { a.completionsSuppressed = true; }, false},
        {"a selection", [](auto&, auto& a) { a.selectedText = "x"; }, false},
        {"an empty selection", [](auto&, auto& a) { a.selectedText = ""; }, true},
        {"no caret rectangle", [](auto&, auto& a) { a.cursorRect.reset(); }, false},
        {"no caret rectangle in mirror mode",
         [](auto& t, auto& a) {
             a.cursorRect.reset();
             t.manager->isMirrorModeActive = true;
         },
         true},
        {"no caret rectangle, mirroring enabled for the application",
         [](auto&, auto& a) {
             a.cursorRect.reset();
             // Mirror mode stays off in this case, so the answer rests on the override found
             // through the context's application.
             AppOverridesManager::shared().setAppBoolOverride("textMirroringEnabled", true, kEditor);
         },
         true},
        {"right to left", [](auto&, auto& a) { a.isRTL = true; }, true},
        {"right to left, switched off",
         [](auto&, auto& a) {
             a.isRTL = true;
             setBool(CyclePreferenceKeys::rightToLeftCompletionsDisabled, true);
         },
         false},
        {"suppressed in mirror mode",
         [](auto& t, auto& a) {
             t.manager->isMirrorModeActive = true;
             a.completionsSuppressed = true;
         },
         false},
    };
    // Read once for the whole table, since no case changes the manager's context.
    const std::optional<PromptCoordinator::Context> fieldContext = manager->context.value();
    for (const Case& c : cases) {
        // Cases switch mirror mode on, and left on it would excuse a missing rectangle in a later
        // one.
        manager->isMirrorModeActive = false;
        CursorAttributes attributes = caret();
        c.arrange(*this, attributes);
        EXPECT_EQ(manager->caretAllowsCompletion(attributes, fieldContext), c.expected) << c.name;
        // Cleared after each check so that one case's override or preference cannot decide the
        // next.
        AppOverridesManager::shared().clearAppBoolOverride("textMirroringEnabled", kEditor);
        UserDefaults::standard().removeObjectForKey(CyclePreferenceKeys::rightToLeftCompletionsDisabled);
    }
    // Mirror mode may still be on from the last case; off again, only the override could allow
    // this caret, and without a context there is no application to match it to.
    manager->isMirrorModeActive = false;
    CursorAttributes noRect = caret();
    noRect.cursorRect.reset();
    AppOverridesManager::shared().setAppBoolOverride("textMirroringEnabled", true, kEditor);
    EXPECT_FALSE(manager->caretAllowsCompletion(noRect, std::nullopt)) << "no application to ask";
}

TEST_F(DisplayDispatchTest, AnEmojiCompletionStillAppliesWhileTheLineStillAsksForEmoji) {
    // The line would ask for emoji, but nothing has been served yet, so the answer is no before
    // the line is even classified.
    EXPECT_FALSE(manager->emojiCompletionStillApplies("so happy :)", std::nullopt)) << "no previous completion";
    CompletionManager::CompletionResult previous;
    previous.completionRequest.completionType = EmojiCompletionType::anyEmoji();
    // Serving makes this the result the check compares against; its emoji kind opens the way to
    // classifying the line.
    sessionOf(*manager).shown.serve(previous);
    EXPECT_TRUE(manager->emojiCompletionStillApplies("so happy :)", std::nullopt)) << "the manager's context";
    // Without the emoticon the same line no longer classifies as emoji, although the served
    // completion is unchanged.
    EXPECT_FALSE(manager->emojiCompletionStillApplies("so happy", std::nullopt));
    manager->context.exchange(std::nullopt);
    EXPECT_FALSE(manager->emojiCompletionStillApplies("so happy :)", std::nullopt)) << "no context at all";
    PromptCoordinator::Context given;
    given.appProperties.bundleIdentifier = kEditor;
    // The manager's context is still empty, so the one passed in has to be enough on its own.
    EXPECT_TRUE(manager->emojiCompletionStillApplies("so happy :)", given));

    // The line and context are those accepted just above, so only the served completion's kind can
    // turn the answer to no.
    for (const EmojiCompletionType& type : {EmojiCompletionType::regular(), EmojiCompletionType::none()}) {
        previous.completionRequest.completionType = type;
        sessionOf(*manager).shown.serve(previous);
        EXPECT_FALSE(manager->emojiCompletionStillApplies("so happy :)", given)) << "not an emoji completion";
    }
}

// The simulated fields, read by the program's field reader and handed to the steps.
class DisplayDispatchFieldsTest : public DisplayDispatchTest {
protected:
    // Gives none when the reader gets no text from the field, so callers assert the result before
    // they use it.
    static std::optional<CursorAttributes> read(const sim::SimElement& field, const std::string& bundleIdentifier) {
        return buildCursorAttributes(field.element(), bundleIdentifier, false);
    }
};

TEST_F(DisplayDispatchFieldsTest, AFieldWithoutACaretRectangleDisplaysOnlyThroughTheMirror) {
    const sim::FixtureField fixture = sim::openFieldWithoutCaretRect(sim.desktop(), kEditor, "Hello");
    runtime.runUntilIdle();
    const std::optional<CursorAttributes> attributes = read(*fixture.field, kEditor);
    ASSERT_TRUE(attributes);
    EXPECT_FALSE(attributes->cursorRect);
    // Taken before the override is set and used on both sides of it; the override is looked up at
    // each call, so the same arguments give a different answer later.
    const std::optional<PromptCoordinator::Context> fieldContext = manager->context.value();

    EXPECT_FALSE(manager->caretAllowsCompletion(*attributes, fieldContext));
    // The dispatch refuses for the same reason as the caret test: no rectangle and no active
    // mirror.
    EXPECT_EQ(dispatch(*attributes, fixture.field->element()), 1);

    AppOverridesManager::shared().setAppBoolOverride("textMirroringEnabled", true, kEditor);
    EXPECT_TRUE(manager->caretAllowsCompletion(*attributes, fieldContext));
    // The override satisfied the caret test but not the dispatch, which looks at the active mode
    // alone, so the mode has to be switched on as well.
    manager->isMirrorModeActive = true;
    EXPECT_EQ(dispatch(*attributes, fixture.field->element()), 0);
    mirror(*attributes);
    // The text read from the field followed by the remainder, so a field without a rectangle still
    // shows its whole suggestion.
    EXPECT_EQ(mirroredText(), "Hello world");
}

TEST_F(DisplayDispatchFieldsTest, ARightToLeftFieldIsRefusedOnlyWithTheSwitchOn) {
    const sim::FixtureField fixture = sim::openRightToLeftField(sim.desktop(), kEditor);
    runtime.runUntilIdle();
    const std::optional<CursorAttributes> attributes = read(*fixture.field, kEditor);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->isRTL);
    const std::optional<PromptCoordinator::Context> fieldContext = manager->context.value();
    // The preference is unset here, and its default lets right-to-left carets through.
    EXPECT_TRUE(manager->caretAllowsCompletion(*attributes, fieldContext));
    setBool(CyclePreferenceKeys::rightToLeftCompletionsDisabled, true);
    // Nothing but the preference changed between the two calls, so the observer has to pick up the
    // write without being rebuilt.
    EXPECT_FALSE(manager->caretAllowsCompletion(*attributes, fieldContext));
}

TEST_F(DisplayDispatchFieldsTest, ATerminalAgentsPromptIsNeverPreviewedMidLine) {
    const auto terminal = sim::openTerminalWithAgentPrompt(sim.desktop(), {"Read 12 lines of parser.cpp"}, "fix it");
    runtime.runUntilIdle();
    const std::string terminalApp = terminal->shape().bundleIdentifier;
    std::optional<CursorAttributes> attributes = buildCursorAttributes(terminal->field().element(), terminalApp, false);
    ASSERT_TRUE(attributes);
    // The source comes from the field reader itself here, not from a value the test put in.
    EXPECT_EQ(attributes->environmentContextSource, EnvironmentContextSource::tuiAgent);

    setContext(terminalApp);
    manager->isMirrorModeActive = true;
    // Noted typing would satisfy the default mid-line rule, which leaves the prompt's source as
    // the only ground for refusing the preview.
    sessionOf(*manager).field.noteTypingMidLine(true);
    attributes->isAtEndOfLine = false;  // the caret moved back into the input
    mirror(*attributes);
    // The mirror must still have been refreshed; only the remainder is missing from it.
    ASSERT_TRUE(mirroredText());
    EXPECT_EQ(mirroredText()->find("world"), std::string::npos);
}

TEST_F(DisplayDispatchFieldsTest, APasswordFieldGivesNothingToDispatch) {
    const sim::FixtureField fixture = sim::openPasswordField(sim.desktop(), kEditor, "hunter2");
    runtime.runUntilIdle();
    EXPECT_FALSE(read(*fixture.field, kEditor)) << "no route gives its text";
    // By its role the element is an ordinary text field, so the role test does not keep password
    // fields out; here it is the reader that gives nothing to dispatch.
    EXPECT_TRUE(isTextFieldLikeElement(fixture.field->element()));
}

}  // namespace
}  // namespace quillet
