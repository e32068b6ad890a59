/*
 * Checks the overrides settings pane through a simulated desktop: keys, clicks, drops and panel
 * answers go in, and the tests read back the rendered views, the model's selection and what
 * reached the store. A shared fixture hosts the pane in a real window object and keeps the model
 * that the pane makes for itself, so a test can act from either side. Changes travel through
 * queued work, so a test settles the fixture between acting and reading. A popover has a host of
 * its own, which has to be found and updated separately. A few tests build a second pane over a
 * store without a database or in another window, and one test produces images for light and dark
 * appearance.
 */
#include "settings/overrides/app_overrides_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_item_provider.h"
#include "platform/appkit/ns_open_panel.h"
#include "platform/appkit/ns_search_field.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/net/url.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_modal.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/text_editor.h"
#include "settings/override_list_preference_keys.h"
#include "settings/overrides/override_editor_test_support.h"
#include "settings/overrides/search_field_and_find_shortcut.h"
#include "settings/settings_services_test_support.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Model = AppOverridesSettingsViewModel;

// Every hosting view in our windows other than the given one (the popover's content).
NSHostingView* otherHost(NSView& view, const NSHostingView* except) {
    // Depth first, and the first match wins. The excepted view is passed over but its subviews are
    // still searched, so a host nested inside it is found too.
    if (auto* host = dynamic_cast<NSHostingView*>(&view); host && host != except) return host;
    for (const auto& child : view.subviews()) {
        if (auto* found = otherHost(*child, except)) return found;
    }
    return nullptr;
}

// Puts the pane on screen in a window of its own before each test. The store, database,
// preferences, manager and runtime that the tests use are inherited; the window, host and model
// belong to the fixture.
class OverridePaneTest : public sim::SimTest, public testing::OverrideEditorWorld {
protected:
    void SetUp() override {
        // 900 points is narrower than the 1,060 the pane wants, so showing it in SetUp already
        // exercises the widening.
        window = std::make_unique<NSWindow>(CGRect(200, 100, 900, 600), NSWindow::titled);
        host = std::make_shared<NSHostingView>(AnyView(AppOverridesSettingsPane{[this] {
            // The pane asks for its model through this function. Keeping the result in the fixture
            // gives the tests the very object the pane displays, not a second model over the same
            // services.
            model = Model::create(testing::settingsServices(*manager));
            return model;
        }}));
        window->setContentView(host);
        host->setFrame(CGRect(0, 0, 900, 600));
        // The window has to be key for the simulated keyboard's keys to arrive in it.
        window->makeKeyAndOrderFront(nullptr);
        settle();
    }
    // The window goes first, then the view it showed, then the model behind the view. The last run
    // finishes work still queued while the inherited store and runtime exist.
    void TearDown() override {
        window->orderOut(nullptr);
        window.reset();
        host.reset();
        model.reset();
        runtime.runUntilIdle();
    }
    // Call this after an action and before reading the views. The first run carries out queued
    // work that may change state, the update renders that state, the layout pass places the native
    // views, and the second run finishes what rendering itself has queued.
    void settle() {
        runtime.runUntilIdle();
        host->update();
        window->contentView()->layoutSubtreeIfNeeded();
        runtime.runUntilIdle();
    }
    // A new inspector each time, so a lookup sees the views as they are after the latest settle.
    ViewInspector inspect() { return ViewInspector(*host); }
    // Looks the field up again on each call instead of keeping it. The pane wraps other native
    // views as well, so the cast picks out the right one; a missing field throws, which fails the
    // test at once.
    NSSearchField& searchField() {
        for (const auto* record : inspect().findAll("Representable")) {
            if (auto* field = dynamic_cast<NSSearchField*>(record->view.get())) return *field;
        }
        throw std::runtime_error("no search field");
    }
    // The button whose tooltip is the text (the header buttons show only a symbol).
    ViewInspector::Control buttonWithHelp(const std::string& help) {
        // The tooltip must match exactly, and it may change with the state: a section's button
        // reads "Collapse Apps" or "Expand Apps".
        for (const auto* record : inspect().findAll("Button")) {
            if (record->help == help) return ViewInspector::Control(*record);
        }
        throw std::runtime_error("no button " + help);
    }
    bool shows(const std::string& text) { return inspect().shows(text); }
    // The popover is recognised by elimination: the first visible window, front to back, that is
    // not the fixture's and holds a hosting view. Null means that no popover is open, which tests
    // use to check that it closed. A test that shows another window with a hosting view cannot
    // rely on this.
    NSHostingView* popoverHost() {
        for (NSWindow* w : NSWindow::orderedWindowsFrontToBack()) {
            if (w == window.get() || !w->isVisible() || !w->contentView()) continue;
            if (auto* found = otherHost(*w->contentView(), host.get())) return found;
        }
        return nullptr;
    }

    std::unique_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
    // Null until the pane has called its factory, which has happened by the end of SetUp.
    std::shared_ptr<Model> model;
    sim::SimModal& modal() { return sim.modal(); }
};

TEST_F(OverridePaneTest, TheListShowsKindsInSectionsAndTheSearchFiltersThem) {
    sim.desktop().installApplication("com.apple.mail", "Mail");
    sim.desktop().installApplication("com.example.writer", "Writer");
    // An AppOverrides with nothing set still gives the application an entry in the list.
    store.setOverrides("app:com.apple.mail", AppOverrides{});
    AppOverrides off;
    off.completionsDisabled = true;
    store.setOverrides("app:com.example.writer", off);
    store.setOverrides("domain:example.org", AppOverrides{});
    record("com.example.writer", std::nullopt, 3);
    // The entries above were set up through the store and the recorded texts, not through the
    // model, so a reload is requested here. Its result is not needed, because settle lets the
    // queued work finish.
    static_cast<void>(model->scheduleReload());
    settle();

    for (const char* text :
         {"Apps", "Domains", "Mail", "Writer", "example.org", "Select an app or domain to view its settings."}) {
        EXPECT_TRUE(shows(text)) << text << "\n" << inspect().dump();
    }
    const auto& writer = inspect().find("Writer");
    ASSERT_TRUE(writer.attributed);
    // Writer has its completions off, so its name carries the strikethrough from the first
    // character on.
    EXPECT_NE(writer.attributed->attribute(NSAttributedString::NSStrikethroughStyleAttributeName, 0), nullptr);
    EXPECT_EQ(inspect().find("3").help, "3 recorded texts");

    // Typing reaches the pane at every keystroke; capitals find bundle identifiers.
    window->makeFirstResponder(&searchField());
    // None of the names contains this text. It finds Mail by com.apple.mail regardless of case,
    // while com.example.writer and example.org do not match.
    sim.desktop().keyboard().type("COM.APPLE");
    settle();
    EXPECT_EQ(searchField().stringValue(), "COM.APPLE");
    EXPECT_TRUE(shows("Mail"));
    EXPECT_FALSE(shows("Writer"));
    EXPECT_FALSE(shows("example.org"));

    // The clear button empties the text, and every entry is back.
    searchField().performClearButtonClick();
    settle();
    EXPECT_TRUE(shows("Writer"));
    EXPECT_TRUE(shows("example.org"));
}

// Runs the wrapper by hand, without a pane around it: the two boxes take the place of the pane's
// state, and each updateNSView call stands for one render pass.
TEST_F(OverridePaneTest, TheFieldFollowsTheTextFromOutsideAndLeavesAnEqualOneAlone) {
    auto text = std::make_shared<StateBox<std::string>>("abc");
    auto trigger = std::make_shared<StateBox<bool>>(false);
    NativeSearchField wrapper{State<std::string>(text).binding(), State<bool>(trigger).binding()};
    auto coordinator = wrapper.makeCoordinator();
    EnvironmentValues environment;
    NativeSearchField::Context context{coordinator, environment};
    auto field = wrapper.makeNSView(context);
    window->contentView()->addSubview(field);
    wrapper.updateNSView(*field, context);
    EXPECT_EQ(field->stringValue(), "abc");
    EXPECT_EQ(field->placeholderString(), "Search");
    EXPECT_TRUE(field->sendsSearchStringImmediately());

    window->makeFirstResponder(field.get());
    sim.desktop().keyboard().press(kVK_RightArrow);  // editing starts with everything selected
    sim.desktop().keyboard().type("d");
    runtime.runUntilIdle();
    EXPECT_EQ(text->get(), "abcd");
    // After "abcd" the insertion point is behind the last letter. Writing an equal string back
    // into a field being edited could disturb it, so the selection must be the same after the
    // update.
    const auto selection = field->selectedRange();
    wrapper.updateNSView(*field, context);  // an equal text
    EXPECT_EQ(field->selectedRange(), selection);

    text->set("");
    wrapper.updateNSView(*field, context);
    EXPECT_EQ(field->stringValue(), "");

    // A focus request while the field is in no window is dropped, and the trigger goes back.
    field->removeFromSuperview();
    // A trigger left at true could not announce the next request by turning true, so it has to go
    // back even when there is no window to move the focus in.
    trigger->set(true);
    wrapper.updateNSView(*field, context);
    runtime.runUntilIdle();
    EXPECT_FALSE(trigger->get());
}

TEST_F(OverridePaneTest, CommandFMovesTheFocusIntoTheSearchField) {
    struct Case {
        std::uint64_t flags;
        bool caught;
    };
    // Option together with Command is still accepted, but Shift is not, and F without Command
    // stays an ordinary key.
    const Case cases[] = {
        {ModifierFlags::command, true},
        {ModifierFlags::command | ModifierFlags::option, true},
        {ModifierFlags::command | ModifierFlags::shift, false},
        {0, false},
    };
    KeyHandlerView handler([] {});
    for (const auto& c : cases) {
        int found = 0;
        // The handler is replaced for each case because it counts into a variable of that pass.
        // The count shows that a caught key calls it exactly once and a refused one not at all.
        handler.setOnFind([&found] { ++found; });
        NSEvent event;
        event.modifierFlags = c.flags;
        event.keyCode = kVK_ANSI_F;
        event.characters = (c.flags & ModifierFlags::shift) ? "F" : "f";
        event.charactersIgnoringModifiers = (c.flags & ModifierFlags::shift) ? "F" : "f";
        EXPECT_EQ(handler.performKeyEquivalent(event), c.caught) << c.flags;
        EXPECT_EQ(found, c.caught ? 1 : 0) << c.flags;
    }
    // Command alone, with no characters in the event, must not be taken for the shortcut.
    NSEvent none;
    none.modifierFlags = ModifierFlags::command;
    EXPECT_FALSE(handler.performKeyEquivalent(none));

    // In the window: Command-F puts the keys into the field, and again leaves them there.
    for (int i = 0; i < 2; ++i) {
        sim.desktop().keyboard().press(kVK_ANSI_F, ModifierFlags::command);
        settle();
        EXPECT_EQ(window->firstResponder(), &searchField()) << i;
    }
}

TEST_F(OverridePaneTest, TheChooserIsConfiguredForApplicationsAndCancelAddsNothing) {
    const std::string notes = sim.desktop().installApplication("com.example.notes", "Notes");
    // The answer has to be in place before the tap, since the chooser runs modally and the tap
    // would otherwise wait on it.
    modal().answerOpenPanelCancel();
    buttonWithHelp("Add App").tap();
    settle();
    ASSERT_EQ(modal().presentedOpenPanels().size(), 1u);
    const OpenPanelConfiguration expected{
        .allowedContentTypes = {UTTypeApplication},
        .allowsMultipleSelection = false,
        .canChooseFiles = true,
        .canChooseDirectories = false,
        .directoryPath = "/Applications",
    };
    EXPECT_EQ(modal().presentedOpenPanels()[0].configuration, expected);
    // Cancelling must leave neither a stored row nor a selection behind.
    EXPECT_EQ(database.rowCount(), 0);
    EXPECT_EQ(model->selectedEntryID.get(), std::nullopt);

    modal().answerOpenPanel({notes});
    buttonWithHelp("Add App").tap();
    settle();
    // An application's entry ID is "app:" followed by its bundle identifier, not its name or path.
    EXPECT_EQ(model->selectedEntryID.get(), "app:com.example.notes");
    EXPECT_TRUE(shows("Notes"));
    EXPECT_FALSE(shows("Select an app or domain to view its settings."));
}

TEST_F(OverridePaneTest, OnlyApplicationBundlesDroppedAsFileURLsAreAdded) {
    struct Case {
        const char* why;
        DroppedItem item;
        bool added;
    };
    const auto fileURL = [](const std::string& text) {
        return DroppedItem{UTTypeFileURL, std::vector<std::uint8_t>(text.begin(), text.end())};
    };
    // The trailing slash is allowed because it does not belong to the path extension. "APP" fails
    // since the comparison is exact, "Mail.app" as a URL fails for want of a scheme, and the same
    // letters as plain text fail because of their type.
    const Case cases[] = {
        {"an application", fileURL("file:///Applications/Mail.app"), true},
        {"a trailing slash", fileURL("file:///Applications/Mail.app/"), true},
        {"upper-case extension", fileURL("file:///Applications/Mail.APP"), false},
        {"a folder", fileURL("file:///Applications/Utilities/"), false},
        {"a document", fileURL("file:///Users/a/notes.txt"), false},
        {"a relative URL", fileURL("Mail.app"), false},
        {"text", DroppedItem{UTTypePlainText, {'M', 'a', 'i', 'l', '.', 'a', 'p', 'p'}}, false},
        {"data that is no URL", fileURL("\x01\x02"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppOverridesSettingsPane::droppedApplication(c.item).has_value(), c.added) << c.why;
    }

    // On the list: several at once, each added, the last to load selected; a text is not
    // taken and changes nothing.
    const std::string first = sim.desktop().installApplication("com.example.first", "First");
    const std::string second = sim.desktop().installApplication("com.example.second", "Second");
    EXPECT_FALSE(sim::SimModal::drop(
        {std::make_shared<NSItemProvider>(UTTypePlainText, std::vector<std::uint8_t>{'x'})}, *host));
    // One drop with a document and two bundles is accepted as a whole, but the document adds
    // nothing: two rows are stored, and the last bundle is selected.
    EXPECT_TRUE(sim::SimModal::drop({"/Users/a/notes.txt", first, second}, *host));
    settle();
    EXPECT_TRUE(store.overrides("app:com.example.first"));
    EXPECT_TRUE(store.overrides("app:com.example.second"));
    EXPECT_EQ(database.rowCount(), 2);
    EXPECT_EQ(model->selectedEntryID.get(), "app:com.example.second");
    EXPECT_TRUE(shows("First"));
    EXPECT_TRUE(shows("Second"));
}

TEST_F(OverridePaneTest, TheDomainPopoverAddsAValidDomainAndKeepsAnInvalidOne) {
    buttonWithHelp("Add Domain").tap();
    settle();
    NSHostingView* popover = popoverHost();
    ASSERT_TRUE(popover) << "the popover is shown";
    ViewInspector content(*popover);
    EXPECT_NO_THROW(content.find("Add Domain"));
    EXPECT_NO_THROW(content.find("Use *.example.com to apply to all subdomains."));
    EXPECT_FALSE(content.button("Add").record().enabled) << "an empty text cannot be added";

    NSTextField* field = nullptr;
    // The pane's search field is a text field as well, so this search goes through the popover's
    // content and not the pane's.
    for (const auto* record : content.findAll("Representable")) {
        if (auto* f = dynamic_cast<NSTextField*>(record->view.get())) field = f;
    }
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderString(), "example.com or *.example.com");
    // The popover is a window of its own and must become key, or the typing would go to the
    // settings window.
    popover->window()->makeKeyAndOrderFront(nullptr);
    popover->window()->makeFirstResponder(field);
    sim.desktop().keyboard().type("ex*ample.com");
    settle();
    // settle updates the pane's host; the popover's host needs its own update before its hint and
    // button can be read.
    popover->update();
    ViewInspector invalid(*popover);
    const auto& hint = invalid.find("Use a plain host (example.com) or a wildcard (*.example.com, example.*).");
    EXPECT_EQ(hint.color, NSColor::system("systemRed"));
    EXPECT_FALSE(invalid.button("Add").record().enabled);
    sim.desktop().keyboard().press(kVK_Return);
    settle();
    EXPECT_EQ(database.rowCount(), 0) << "Return leaves an invalid text as it is";
    EXPECT_TRUE(popoverHost());

    // Emptied directly so that the next typing starts from nothing instead of adding to the
    // invalid text.
    field->setStringValue("");
    popover->window()->makeFirstResponder(field);
    sim.desktop().keyboard().type("  WWW.Example.COM ");
    settle();
    popover->update();
    EXPECT_TRUE(ViewInspector(*popover).button("Add").record().enabled);
    ViewInspector(*popover).button("Add").tap();
    settle();
    EXPECT_TRUE(store.overrides("domain:example.com"));
    EXPECT_EQ(model->selectedEntryID.get(), "domain:example.com");
    EXPECT_FALSE(popoverHost()) << "the popover closes";
    EXPECT_TRUE(shows("example.com"));

    // Opened again, its text was cleared.
    buttonWithHelp("Add Domain").tap();
    settle();
    ASSERT_TRUE(popoverHost());
    EXPECT_NO_THROW(ViewInspector(*popoverHost()).find("Use *.example.com to apply to all subdomains."));
}

TEST_F(OverridePaneTest, TheHostingWindowIsWidenedOnBothSides) {
    struct Case {
        CGFloat width;
        CGRect after;
    };
    // A window of 900 lacks 160 points, 80 for each side, so its left edge moves from 200 to 120.
    // One of exactly 1,060 stays put, and a wider one is not shrunk.
    const Case cases[] = {
        {900, CGRect(120, 100, 1060, 600)},
        {1060, CGRect(200, 100, 1060, 600)},
        {1200, CGRect(200, 100, 1200, 600)},
    };
    for (const auto& c : cases) {
        NSWindow w(CGRect(200, 100, c.width, 600), NSWindow::titled);
        // The constructor takes the content rectangle, to which a titled window adds its title
        // bar. Setting the frame afterwards makes the starting frame exact, so it can be compared
        // with the expected one.
        w.setFrame(CGRect(200, 100, c.width, 600), false);
        AppOverridesSettingsPane::widen(w);
        EXPECT_EQ(w.frame(), c.after) << c.width;
    }
    // Shown in a window 900 points wide (the fixture's), the pane widened its own window.
    EXPECT_EQ(window->frame().size.width, 1060);
}

TEST_F(OverridePaneTest, TheNoticeOfAnUnsavedChangeStandsAboveTheDetail) {
    // With no database the store holds its entries in memory, which is the state the notice
    // reports.
    AppOverridesStore memoryOnly(nullptr);
    auto memoryManager = AppOverridesManager::create(memoryOnly, preferences);
    auto paneModel = Model::create(testing::settingsServices(*memoryManager));
    // This pane is in no window and outside the fixture's settle, so it is updated by hand: once
    // to show it, and once more after the change.
    NSHostingView pane(AnyView(AppOverridesSettingsPane{[paneModel] { return paneModel; }}));
    pane.setFrame(CGRect(0, 0, 900, 600));
    pane.update();
    // Adding succeeds even though nothing can be saved; the new entry applies until the
    // application quits.
    EXPECT_TRUE(paneModel->addDomain("example.com"));
    runtime.runUntilIdle();
    pane.update();
    EXPECT_NO_THROW(
        ViewInspector(pane).find("Changes can't be saved because the database could not be opened. They "
                                 "apply until Quillet quits."))
        << ViewInspector(pane).dump();
}

// An address pasted from the browser into the Add Domain popover adds its host; text that no
// host name holds turns the hint red and leaves "Add" disabled.
TEST_F(OverridePaneTest, APastedAddressAddsItsHostAndAHostlessTextIsRefusedWithTheRedHint) {
    // Opens the popover from the header button and puts the keys into its field. Both pointers are
    // null when no popover appeared, so callers must check them before use.
    const auto openPopover = [&]() -> std::pair<NSHostingView*, NSTextField*> {
        buttonWithHelp("Add Domain").tap();
        settle();
        NSHostingView* popover = popoverHost();
        if (!popover) return {nullptr, nullptr};
        NSTextField* field = nullptr;
        for (const auto* record : ViewInspector(*popover).findAll("Representable")) {
            if (auto* f = dynamic_cast<NSTextField*>(record->view.get())) field = f;
        }
        popover->window()->makeKeyAndOrderFront(nullptr);
        if (field) popover->window()->makeFirstResponder(field);
        return {popover, field};
    };
    // The whole text arrives in one edit, as a paste puts it in (the field starts empty: each
    // closing below clears it).
    const auto paste = [&](NSHostingView& popover, const std::string& text) {
        sim.desktop().keyboard().typeAsOneEvent(text);
        settle();
        popover.update();
    };
    const std::string redHint = "Use a plain host (example.com) or a wildcard (*.example.com, example.*).";

    for (const auto& [pasted, expected] :
         {std::pair{"https://www.example.com/login?next=1", "example.com"},
          std::pair{"http://docs.example.org", "docs.example.org"}, std::pair{"example.net:8443", "example.net"}}) {
        auto [popover, field] = openPopover();
        ASSERT_TRUE(popover && field);
        paste(*popover, pasted);
        // Normalizing does not rewrite what the user sees; the field keeps the pasted text, and
        // the host alone becomes the entry.
        EXPECT_EQ(field->stringValue(), pasted);
        EXPECT_FALSE(ViewInspector(*popover).shows(redHint)) << pasted;
        EXPECT_TRUE(ViewInspector(*popover).button("Add").record().enabled) << pasted;
        // Return adds a valid domain just as the button does, and closes the popover, so each pass
        // opens a new one.
        sim.desktop().keyboard().press(kVK_Return);
        settle();
        EXPECT_FALSE(popoverHost()) << "added, so closed: " << pasted;
        EXPECT_EQ(model->selectedEntryID.get(), std::string("domain:") + expected);
        EXPECT_TRUE(store.overrides(std::string("domain:") + expected)) << pasted;
    }
    // The rows from the valid addresses remain, so the refusals below are measured against this
    // count and not against zero.
    const std::int64_t stored = database.rowCount();

    // A space inside the host is refused, whether an ordinary or a non-breaking one, and so are
    // markup and a user name before the host.
    for (const char* pasted : {"exa mple.com", "<b>bold</b>", "user@example.com", "exa\u00a0mple.com"}) {
        auto [popover, field] = openPopover();
        ASSERT_TRUE(popover && field);
        paste(*popover, pasted);
        const auto& hint = ViewInspector(*popover).find(redHint);
        ASSERT_TRUE(hint.color) << pasted;
        EXPECT_EQ(*hint.color, *NSColor::system("systemRed")) << pasted;
        EXPECT_FALSE(ViewInspector(*popover).button("Add").record().enabled) << pasted;
        sim.desktop().keyboard().press(kVK_Return);
        settle();
        EXPECT_TRUE(popoverHost()) << "Return leaves the popover open: " << pasted;
        // The popover is still open after the refusal. It has to be closed here so that the next
        // pass opens it with an empty field.
        sim.desktop().keyboard().press(kVK_Escape);
        settle();
    }
    EXPECT_EQ(database.rowCount(), stored) << "nothing more was stored";
}

// After "Remove Custom Overrides…" on the entry being edited, the editor shows what is stored
// now (nothing), and the next key does not store the removed instructions again.
TEST_F(OverridePaneTest, RemovingTheCustomOverridesEmptiesTheInstructionsEditorOfTheEntry) {
    AppOverrides formal;
    formal.customInstructions = "Be formal.";
    // A second override beside the instructions shows later that the removal took everything and
    // that typing brings none of it back.
    formal.autocorrectDisabled = true;
    store.setOverrides("domain:docs.example.org", formal);
    record("com.example.browser", "docs.example.org", 2);  // the entry stays for its texts
    static_cast<void>(model->scheduleReload());
    settle();
    model->selectedEntryID.set("domain:docs.example.org");
    settle();
    // Fetched anew on each use, because a render may replace the editor. Null when the detail
    // shows no text editor.
    const auto editor = [&]() -> NSTextView* {
        for (const auto* record : inspect().findAll("Representable")) {
            if (auto* view = textEditorTextView(*record->view)) return view;
        }
        return nullptr;
    };
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->string(), "Be formal.");

    inspect().button("Remove Custom Overrides\u2026").tap();
    settle();
    const auto alert = inspect().presentedAlert();
    ASSERT_TRUE(alert);
    alert->press("Remove");
    settle();
    EXPECT_FALSE(store.overrides("domain:docs.example.org"));
    ASSERT_EQ(model->selectedEntryID.get(), "domain:docs.example.org") << "kept for its recorded texts";
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->string(), "") << "the draft follows the store";

    window->makeFirstResponder(editor());
    sim.desktop().keyboard().type("x");
    settle();
    // Typing one letter creates new overrides holding that letter alone. The autocorrect setting
    // removed above is unset, so the old values were not merged back in.
    ASSERT_TRUE(store.overrides("domain:docs.example.org"));
    EXPECT_EQ(store.overrides("domain:docs.example.org")->customInstructions, "x");
    EXPECT_EQ(store.overrides("domain:docs.example.org")->autocorrectDisabled, std::nullopt);

    // Instructions changed from outside while the draft is as stored replace it.
    AppOverrides outside = *store.overrides("domain:docs.example.org");
    outside.customInstructions = "Use British spelling.";
    store.setOverrides("domain:docs.example.org", outside);
    settle();
    EXPECT_EQ(editor()->string(), "Use British spelling.");
}

// ---- Renders ----------------------------------------------------------------------------------

TEST_F(OverridePaneTest, Renders) {
    for (const auto& [identifier, name] :
         {std::pair{"com.apple.mail", "Mail"}, std::pair{"com.example.writer", "Writer"},
          std::pair{"com.example.notes", "Notes"}}) {
        sim.desktop().installApplication(identifier, name);
    }
    AppOverrides off;
    off.completionsDisabled = true;
    store.setOverrides("app:com.example.writer", off);
    store.setOverrides("app:com.apple.mail", AppOverrides{});
    store.setOverrides("domain:*.example.com", AppOverrides{});
    store.setOverrides("domain:docs.example.org", off);
    record("com.example.notes", std::nullopt, 12);
    // Makes the default entry appear in the rendered list. The preference is reset after the
    // image, before the popovers are rendered.
    OverrideListPreferenceKeys::showDefaultOverrideEntryObserver().setValue(true);
    settle();
    model->selectedEntryID.set("app:com.apple.mail");
    settle();
    {
        const auto list = sim::renderHostedInBothAppearances(
            sim.desktop(), AnyView(AppOverridesSettingsPane{[this] { return model; }}), 1060, "settings",
            "overrides-list");
        // This checks that a light image was produced; how it looks is not compared here.
        EXPECT_TRUE(list.renders.light.has_value());
    }
    OverrideListPreferenceKeys::showDefaultOverrideEntryObserver().reset();

    // The domain popover's content alone, with an invalid and a valid text.
    for (const auto& [typed, renderName] : {std::pair{"ex*ample.com", "overrides-add-domain-invalid"},
                                            std::pair{"*.example.com", "overrides-add-domain-valid"}}) {
        buttonWithHelp("Add Domain").tap();
        settle();
        NSHostingView* popover = popoverHost();
        ASSERT_TRUE(popover);
        NSTextField* field = nullptr;
        for (const auto* record : ViewInspector(*popover).findAll("Representable")) {
            if (auto* f = dynamic_cast<NSTextField*>(record->view.get())) field = f;
        }
        ASSERT_TRUE(field);
        popover->window()->makeKeyAndOrderFront(nullptr);
        popover->window()->makeFirstResponder(field);
        sim.desktop().keyboard().type(typed);
        settle();
        popover->update();
        runtime.advance(std::chrono::seconds(1));  // the popover fades in
        const auto renders = sim::renderInBothAppearances(sim.desktop(), *popover->window(), "settings", renderName);
        EXPECT_TRUE(renders.light.has_value());
        sim.desktop().keyboard().press(kVK_Escape);
        settle();
        EXPECT_FALSE(popoverHost()) << "Escape cancels";
    }

    AppOverridesStore memoryOnly(nullptr);
    auto memoryManager = AppOverridesManager::create(memoryOnly, preferences);
    auto paneModel = Model::create(testing::settingsServices(*memoryManager));
    runtime.runUntilIdle();
    // Added before the pane is hosted, so the notice is there when the image is made; selecting
    // the entry next puts its detail beneath the notice.
    paneModel->addDomain("example.com");
    runtime.runUntilIdle();
    paneModel->selectedEntryID.set("domain:example.com");
    auto notice = sim::renderHostedInBothAppearances(
        sim.desktop(), AnyView(AppOverridesSettingsPane{[paneModel] { return paneModel; }}), 1060, "settings",
        "overrides-save-notice");
    EXPECT_TRUE(notice.renders.light.has_value());
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(OverridePaneTest, ADroppedAppAndATypedDomainAreFoundAndRemovedAgain) {
    const std::string notes = sim.desktop().installApplication("com.example.notes", "Notes");
    ASSERT_TRUE(sim::SimModal::drop({notes}, *host));
    settle();
    EXPECT_TRUE(model->addDomain("docs.example.org"));
    EXPECT_EQ(model->selectedEntryID.get(), "domain:docs.example.org");
    model->selectedEntryID.set(std::nullopt);  // the detail would show its name
    settle();

    window->makeFirstResponder(&searchField());
    // "com.example" occurs in com.example.notes but not in docs.example.org, so the domain drops
    // out although both contain "example".
    sim.desktop().keyboard().type("COM.EXAMPLE");
    settle();
    EXPECT_TRUE(shows("Notes")) << "found by its bundle identifier";
    EXPECT_FALSE(shows("docs.example.org"));
    searchField().performClearButtonClick();
    settle();
    EXPECT_TRUE(shows("docs.example.org"));

    // Collapsing a section hides its rows and nothing else.
    buttonWithHelp("Collapse Apps").tap();
    settle();
    EXPECT_FALSE(shows("Notes"));
    EXPECT_TRUE(shows("docs.example.org"));
    // The button is found by its new tooltip, so this line also fails if the section did not
    // collapse.
    buttonWithHelp("Expand Apps").tap();
    settle();
    EXPECT_TRUE(shows("Notes"));

    // Neither entry has recorded texts, so nothing keeps it in the list once its overrides are
    // gone, and the selection placeholder shows.
    model->removeCustomOverrides("app:com.example.notes");
    model->removeCustomOverrides("domain:docs.example.org");
    settle();
    EXPECT_FALSE(shows("Notes"));
    EXPECT_FALSE(shows("docs.example.org"));
    EXPECT_TRUE(shows("Select an app or domain to view its settings."));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(OverridePaneTest, DeletingAnAppsRecordedTextsEmptiesItsCountAndItsBadge) {
    sim.desktop().installApplication("com.example.writer", "Writer");
    sim.desktop().installApplication("com.example.other", "Other");
    // Writer has overrides and texts, Other has texts alone. The different counts, 2 and 4, tell
    // their badges apart.
    store.setOverrides("app:com.example.writer", AppOverrides{});
    record("com.example.writer", std::nullopt, 2);
    record("com.example.other", std::nullopt, 4);
    static_cast<void>(model->scheduleReload());
    settle();
    model->selectedEntryID.set("app:com.example.writer");
    settle();
    EXPECT_EQ(inspect().find("2").help, "2 recorded texts");
    EXPECT_TRUE(shows("2 texts have been recorded for this app."));

    inspect().button("Delete\u2026").tap();
    settle();
    const auto alert = inspect().presentedAlert();
    ASSERT_TRUE(alert);
    alert->press("Delete");
    settle();
    // The sentence in the detail stays and counts zero, whereas the badge in the list disappears
    // instead of showing a 0.
    EXPECT_TRUE(shows("0 texts have been recorded for this app."));
    EXPECT_FALSE(shows("2")) << "the badge is gone\n" << inspect().dump();
    EXPECT_EQ(inspect().find("4").help, "4 recorded texts") << "another app keeps its own";
    EXPECT_TRUE(shows("Writer")) << "the entry stays for its overrides";
}

TEST_F(OverridePaneTest, WithNoKeyWindowAnUntitledOverlayIsLeftAlone) {
    // Takes the fixture's window off the screen so that no window is key. The pane then has to
    // widen the window it is in, not the key window or whichever one is in front.
    window->orderOut(nullptr);
    NSWindow overlay(CGRect(40, 40, 300, 80), NSWindow::borderless);
    overlay.orderFrontRegardless();
    NSWindow settings(CGRect(300, 100, 900, 600), NSWindow::titled);
    auto paneHost = std::make_shared<NSHostingView>(AnyView(AppOverridesSettingsPane{[this] { return model; }}));
    settings.setContentView(paneHost);
    // Taken before the window is shown, since showing the pane is what widens it. The height
    // includes the title bar, so the comparison uses this frame and not the 600 given above.
    const CGRect before = settings.frame();
    settings.orderFrontRegardless();  // shown, not key
    paneHost->update();
    runtime.runUntilIdle();
    EXPECT_EQ(NSApplication::shared().keyWindow(), nullptr);
    EXPECT_EQ(overlay.frame(), CGRect(40, 40, 300, 80));
    // The 160 missing points are shared, so the left edge moves 80 to the left while the vertical
    // position and height stay as they were.
    EXPECT_EQ(settings.frame(), CGRect(before.origin.x - 80, before.origin.y, 1060, before.size.height));
    settings.orderOut(nullptr);
    overlay.orderOut(nullptr);
}

}  // namespace
}  // namespace quillet
