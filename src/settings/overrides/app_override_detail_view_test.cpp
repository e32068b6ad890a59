/*
 * Exercises the detail view at two levels: pure static rules checked against tables of cases, and
 * hosted views whose controls are operated through an inspector. A control's effect runs through
 * the view model into the override store, and the tests read it back from the store or from the
 * entry the model lists afterwards. A hosted view keeps the entry it was built with, so many tests
 * list the entry again and host a new view to see a stored change. Work is queued rather than
 * immediate: the runtime has to run until idle, and the host has to update, before a loaded count,
 * a deletion or a new alert can be seen.
 */
#include "settings/overrides/app_override_detail_view.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "diagnostics/support/support_build_settings.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_stepper.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/support_form.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/text_editor.h"
#include "prompt/emoji/emoji_settings.h"
#include "settings/override_list_preference_keys.h"
#include "settings/overrides/override_editor_test_support.h"
#include "settings/panes/pane_render_test_support.h"
#include "settings/settings_services_test_support.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Entry = AppOverridesSettingsViewModel::OverrideEntry;
using Model = AppOverridesSettingsViewModel;

// Makes an entry from its id alone, without a store or a model. Only the two kind flags, the id
// and the name are filled in: "domain:example.com" gets neither flag, "default:" only isDefault.
// Icon, recorded count and override flags keep their initial values, so a test that depends on one
// sets it itself.
Entry entryOf(std::string id, std::string name) {
    Entry e;
    e.isApp = id.starts_with("app:");
    e.isDefault = id == "default:";
    // The id is moved from only after both flags have been computed from it; moving it earlier
    // would leave them to be derived from a moved-from string.
    e.id = std::move(id);
    e.displayName = std::move(name);
    return e;
}

// Gives each test a model over the world's manager, plus the views it hosts. Views made here share
// ownership of the model, which decides the order of the teardown.
class OverrideDetailTest : public sim::SimTest, public testing::OverrideEditorWorld {
protected:
    void TearDown() override {
        // The hosted views hold shared pointers to the model, so they go first; then reset() gives
        // up the fixture's own reference. The last run drains work that either of them left
        // queued, while the store and the runtime from the base classes still exist.
        hosts.clear();
        model.reset();
        runtime.runUntilIdle();
    }
    // The entry as the model lists it now.
    Entry listed(const std::string& id) {
        // Queued work runs before the list is read, so that a store write or an edit made just
        // before the call can reach the model's entries.
        runtime.runUntilIdle();
        for (const auto& e : model->entries.get()) {
            if (e.id == id) return e;
        }
        // The failure recorded here is not fatal and the function still has to return an entry, so
        // the caller runs on with a bare one. Later mismatches in the same test may only be
        // consequences of this first message.
        ADD_FAILURE() << id << " is not listed";
        return entryOf(id, id);
    }
    // Hosts a view at a fixed size and builds it once. The returned reference stays valid when
    // more views are hosted, because the vector holds shared pointers and its growth moves those,
    // not the views; the views live until the teardown.
    NSHostingView& host(AnyView view) {
        hosts.push_back(std::make_shared<NSHostingView>(std::move(view)));
        hosts.back()->setFrame(CGRect(0, 0, 600, 400));
        hosts.back()->update();
        return *hosts.back();
    }

    // The base classes are constructed before this member, so the manager is there to be passed
    // on. The model is declared ahead of the hosts and would therefore also outlive them in plain
    // member destruction.
    std::shared_ptr<Model> model = Model::create(testing::settingsServices(*manager));
    std::vector<std::shared_ptr<NSHostingView>> hosts;
};

TEST(OverrideDetailRulesTest, TheRemovalMessageNamesWhatStays) {
    struct Case {
        bool builtIn;
        std::int64_t count;
        const char* message;
    };
    // The first two cases differ only in the count and expect the same words: a built-in entry
    // decides the message before recorded texts are considered. U+2068 and U+2069 around the name
    // are Unicode's first strong isolate and its closing mark, and belong to the expected text.
    const Case cases[] = {
        {true, 0, "This will remove your custom overrides for \u2068Mail\u2069. Built-in overrides will still apply."},
        {true, 4, "This will remove your custom overrides for \u2068Mail\u2069. Built-in overrides will still apply."},
        {false, 1,
         "This will remove your custom overrides for \u2068Mail\u2069. The entry will remain visible because inputs "
         "have been "
         "collected for it."},
        {false, 0, "This will remove \u2068Mail\u2069 and all its overrides from the list."},
    };
    for (const auto& c : cases) {
        Entry e = entryOf("app:com.apple.mail", "Mail");
        e.hasInCodeOverride = c.builtIn;
        e.trainingDataCount = c.count;
        EXPECT_EQ(AppOverrideDetailView::removalMessage(e), c.message) << c.builtIn << " " << c.count;
    }
    // One known prefix is cut and the rest is kept as it is, wildcard included. "default:" is not
    // among those prefixes, so it comes back whole rather than empty.
    for (const auto& [id, bare] :
         {std::pair{"app:com.apple.mail", "com.apple.mail"}, std::pair{"domain:*.example.com", "*.example.com"},
          std::pair{"default:", "default:"}}) {
        EXPECT_EQ(AppOverrideDetailView::bareIdentifier(id), bare);
    }
}

// Whether every character from the byte offset on is laid out left to right in a left-to-right
// paragraph, as a real text engine orders it.
bool leftToRightFrom(const std::string& text, std::size_t byteOffset) {
    // ICU's bidirectional functions index UTF-16 units while the callers count UTF-8 bytes. The
    // text is converted here and the offset in the loop below; using the byte offset directly
    // would skip units after a non-ASCII character such as U+2068, which takes three bytes but one
    // unit.
    const std::u16string units = unicode::toUtf16(text);
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status);
    // Level 0 fixes the paragraph as left to right instead of letting its first strong letter
    // decide. ICU reads the units through the pointer without copying them, so the string has to
    // outlive the level queries.
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), 0, nullptr,
                  &status);
    // One status goes through both calls, and ICU functions do nothing when they are handed a
    // failed one, so a single check covers both. A failure counts as "not left to right", which
    // makes the expectations on the real sentences fail instead of passing unchecked.
    bool ltr = U_SUCCESS(status);
    for (auto i = static_cast<int32_t>(unicode::utf16OffsetFromByteOffset(text, byteOffset));
         ltr && i < static_cast<int32_t>(units.size()); ++i) {
        // Even embedding levels run left to right, odd ones right to left. In this level 0
        // paragraph plain Latin text has level 0, and the same letters under a right-to-left
        // override have level 1, which ends the loop.
        ltr = ubidi_getLevelAt(bidi, i) % 2 == 0;
    }
    ubidi_close(bidi);
    return ltr;
}

// An application's name with a right-to-left override cannot turn the rest of a sentence
// around: each sentence that names an entry isolates the name.
TEST(OverrideDetailRulesTest, ANameInASentenceIsIsolatedFromIt) {
    // U+202E starts a right-to-left override and nothing inside the name closes it. Without
    // isolation it would stay in force until the end of the paragraph, that is, over the rest of
    // the sentence.
    const std::string name = "Evil\u202Eppa";
    Entry e = entryOf("app:com.example.evil", name);
    std::vector<std::string> sentences;
    // The four combinations reach all three wordings of the removal message: built-in with either
    // count, recorded texts only, and neither. Each wording places the name itself, so each has to
    // isolate it.
    for (const bool builtIn : {true, false}) {
        for (const std::int64_t count : {0, 3}) {
            e.hasInCodeOverride = builtIn;
            e.trainingDataCount = count;
            sentences.push_back(AppOverrideDetailView::removalMessage(e));
        }
    }
    // Both forms of the deletion message are covered, with the number 4 and with an unreadable
    // count. Sync is on, so the longer ending of the sentence follows the name.
    for (const bool unknown : {false, true}) {
        sentences.push_back(AppOverrideDetailView::deleteConfirmationMessage(e, {4, unknown}, true));
    }
    // A control for the helper: the same name without isolation must be seen to turn the text
    // after it around. If this did not hold, the expectations below would prove nothing. The
    // offset is the 4 bytes of "for " plus the name's own bytes.
    ASSERT_FALSE(leftToRightFrom("for " + name + ". The rest.", 4 + name.size())) << "the override reaches past it";
    for (const std::string& sentence : sentences) {
        // The check starts directly behind the name, where the closing isolate stands. The name
        // itself is left out, since its last letters are expected to run right to left.
        const std::size_t at = sentence.find(name);
        ASSERT_NE(at, std::string::npos) << sentence;
        EXPECT_TRUE(leftToRightFrom(sentence, at + name.size())) << sentence;
    }
}

TEST_F(OverrideDetailTest, TheInheritedValueComesFromTheBuiltInEntryThenTheUsersDefault) {
    // The application is taken from the built-in list instead of being named here, so the test
    // follows changes to that list. The assertion after it confirms the premise the precedence
    // case rests on: the built-in entry sets the field to true.
    const std::string builtInApp = AppOverridesManager::completionsDisabledBundleIdentifiers().front();
    ASSERT_EQ(AppOverridesManager::inCodeOverrides().at("app:" + builtInApp).completionsDisabled, true);
    AppOverrides defaults;
    defaults.autocorrectDisabled = true;
    // An explicit false, opposite to the built-in value. The case that expects true can therefore
    // only pass if the built-in entry is consulted before the user's default entry.
    defaults.completionsDisabled = false;
    struct Case {
        const char* id;
        const char* field;
        bool withDefaults;
        bool inherited;
    };
    // A null id stands for the built-in application found above. The second and third rows differ
    // only in whether the user's default entry exists, which turns the result from false to true;
    // an unknown field name falls through to false.
    const Case cases[] = {
        {"default:", "autocorrectDisabled", true, false},  // the default entry inherits nothing
        {"app:com.example.plain", "autocorrectDisabled", false, false},
        {"app:com.example.plain", "autocorrectDisabled", true, true},
        {"domain:example.com", "autocorrectDisabled", true, true},
        {nullptr, "completionsDisabled", true, true},  // the built-in value wins over the default's
        {"app:com.example.plain", "noSuchField", true, false},
    };
    for (const auto& c : cases) {
        if (c.withDefaults) {
            store.setOverrides("default:", defaults);
        } else {
            // The store is shared by all the cases, so a default entry written for an earlier one
            // has to be taken out again. The second case directly follows one that stored it and
            // would otherwise inherit true.
            store.deleteOverrides("default:");
        }
        const std::string id = c.id ? std::string(c.id) : "app:" + builtInApp;
        EXPECT_EQ(AppOverrideDetailView::inheritedBoolValue(entryOf(id, "X"), c.field, store), c.inherited)
            << id << " " << c.field;
    }
}

TEST_F(OverrideDetailTest, TheBooleanPickerShowsAndWritesTheThreeChoices) {
    sim.desktop().installApplication("com.example.plain", "Plain");
    // The empty record sets no field, so the first picker starts at "Default".
    store.setOverrides("app:com.example.plain", AppOverrides{});
    struct Case {
        bool inverted;
        std::int64_t tag;  // 0 Default, 1 On, 2 Off
        std::optional<bool> stored;
        const char* defaultTitle;
    };
    // "Default" is shown for an inherited false here, since nothing sets a default entry: "off" on
    // a plain row, "on" on an inverted one. Storing is negated in the same way: "On" (tag 1)
    // stores true on the plain row but false on the inverted one. Each group ends with tag 0,
    // which clears the field for the comparison with an empty record after the loop.
    const Case cases[] = {
        {false, 1, true, "Default (off)"},         {false, 2, false, "Default (off)"},
        {false, 0, std::nullopt, "Default (off)"}, {true, 1, false, "Default (on)"},
        {true, 2, true, "Default (on)"},           {true, 0, std::nullopt, "Default (on)"},
    };
    for (const auto& c : cases) {
        NSHostingView& h = host(AnyView(BoolOverrideRow{"Enable Autocorrect", std::nullopt, "autocorrectDisabled",
                                                        c.inverted, listed("app:com.example.plain"), model}));
        const auto pickers = ViewInspector(h).findAll("Picker");
        ASSERT_EQ(pickers.size(), 1u);
        const ViewInspector::Control picker(*pickers.front());
        EXPECT_EQ(picker.menuRows(), (std::vector<std::string>{c.defaultTitle, "On", "Off"}));
        picker.select(c.tag);
        EXPECT_EQ(store.overrides("app:com.example.plain")->autocorrectDisabled, c.stored)
            << c.inverted << " " << c.tag;

        // Built again from the reloaded entry, it shows what was stored.
        NSHostingView& again = host(AnyView(BoolOverrideRow{"Enable Autocorrect", std::nullopt, "autocorrectDisabled",
                                                            c.inverted, listed("app:com.example.plain"), model}));
        const std::vector<std::string> titles{c.defaultTitle, "On", "Off"};
        // The tags 0, 1 and 2 are also the positions of the rows in the menu, so the tag picks the
        // expected title. For an inverted row with tag 1 the store holds false, and the rebuilt
        // picker has to turn that back into "On".
        EXPECT_EQ(ViewInspector::Control(*ViewInspector(again).findAll("Picker").front()).selectedTitle(),
                  titles[static_cast<std::size_t>(c.tag)]);
    }
    // Every field back at "Default": the record stays, and so does the removal button.
    EXPECT_EQ(store.overrides("app:com.example.plain"), AppOverrides{});
    NSHostingView& detail = host(AnyView(AppOverrideDetailView{listed("app:com.example.plain"), model}));
    EXPECT_NO_THROW(ViewInspector(detail).button("Remove Custom Overrides\u2026"));
}

TEST_F(OverrideDetailTest, TheOverrideSwitchStartsAtZeroOrTheMiddleOfTheRange) {
    // The expected value is written as the same expression the rule uses instead of as 2.55, so
    // both sides round alike and exact equality is justified.
    EXPECT_EQ(AppOverrideDetailView::decimalOverrideStart(0.1, 5.0), (0.1 + 5.0) / 2);
    EXPECT_EQ(AppOverrideDetailView::decimalOverrideStart(-50, 50), 0.0);

    store.setOverrides("app:com.example.plain", AppOverrides{});
    const Entry entry = entryOf("app:com.example.plain", "Plain");
    // Exactly one of the two member pointers is given. The integer switch starts at 0 and has no
    // range to derive a start from, hence its two zeros; the decimal one needs its limits for the
    // middle.
    NumericOverrideSwitch chunk{entry, model, &AppOverrides::stringInjectionChunkSize, nullptr, 0, 0};
    NumericOverrideSwitch factor{entry, model, nullptr, &AppOverrides::fontSizeAdjustmentFactor, 0.1, 5.0};
    EXPECT_FALSE(chunk.isOn());
    chunk.set(true);
    // Both switches hold an entry that was made before anything was stored and is not reloaded.
    // The 0 written by the first must still be there after the second writes, so a switch has to
    // change its one field in the stored record and not write back the entry's old copy.
    factor.set(true);
    auto stored = store.overrides("app:com.example.plain");
    EXPECT_EQ(stored->stringInjectionChunkSize, 0);
    EXPECT_EQ(stored->fontSizeAdjustmentFactor, (0.1 + 5.0) / 2);
    chunk.set(false);
    factor.set(false);
    // Equality with an empty record shows two things at once: turning a switch off clears the
    // field instead of storing some neutral number, and the record itself is kept.
    EXPECT_EQ(store.overrides("app:com.example.plain"), AppOverrides{});
}

TEST_F(OverrideDetailTest, TheHeaderDrawsEverySymbolIconAtTheHeadersSize) {
    sim.desktop().installApplication("com.example.plain", "Plain");  // the generic application glyph
    store.setOverrides("app:com.example.plain", AppOverrides{});
    store.setOverrides("domain:example.com", AppOverrides{});
    // The icon is set by hand because the entry does not come from the model. The cases mix such
    // entries with listed ones, so both a supplied icon and the header's own fallback for an entry
    // without one are covered.
    Entry defaults = entryOf("default:", "Default Settings");
    defaults.icon = NSImage::systemSymbol("gearshape.2", "Default Settings");
    const Entry bare = entryOf("domain:bare.example", "bare.example");  // no icon at all
    struct Case {
        Entry entry;
        const char* symbol;
    };
    const Case cases[] = {
        {defaults, "gearshape.2"},
        {listed("domain:example.com"), "globe"},
        {listed("app:com.example.plain"), "app.dashed"},
        {bare, "globe"},
    };
    for (const auto& c : cases) {
        NSHostingView& h = host(AnyView(AppOverrideDetailView{c.entry, model}));
        const HostedViewRecord& image = ViewInspector(h).find(c.symbol);
        EXPECT_EQ(image.kind, "Image") << c.entry.id;
        // A fatal check, because the next line reads through the optional font.
        ASSERT_TRUE(image.font) << c.entry.id;
        EXPECT_EQ(image.font->size, 36) << c.entry.id << ": a symbol fills the 64-point icon area";
    }
}

TEST_F(OverrideDetailTest, TheHeaderOffersRemovalOnlyForTheUsersOwnEntries) {
    sim.desktop().installApplication("com.example.plain", "Plain");
    store.setOverrides("app:com.example.plain", AppOverrides{});
    store.setOverrides("default:", AppOverrides{});

    Entry defaults = entryOf("default:", "Default Settings");
    // With a user override present, the missing removal button can only be due to the entry being
    // the default one, not to there being nothing to remove.
    defaults.hasUserOverride = true;
    NSHostingView& forDefaults = host(AnyView(AppOverrideDetailView{defaults, model}));
    EXPECT_NO_THROW(ViewInspector(forDefaults).find("Applies to all apps and domains unless specifically overridden"));
    // The inspector throws when it finds nothing, so an expected exception is how these tests
    // state that a view is absent.
    EXPECT_THROW(ViewInspector(forDefaults).button("Remove Custom Overrides\u2026"), std::exception);

    // The entry is selected before it is removed so that the last expectation means something:
    // without a selection it would be empty from the start.
    model->selectedEntryID.set("app:com.example.plain");
    NSHostingView& forApp = host(AnyView(AppOverrideDetailView{listed("app:com.example.plain"), model}));
    ViewInspector inspect(forApp);
    EXPECT_THROW(inspect.find("Applies to all apps and domains unless specifically overridden"), std::exception);
    inspect.button("Remove Custom Overrides\u2026").tap();
    // The tap only changes the view's state. The alert can be found after the host has rebuilt its
    // body from that state.
    forApp.update();
    const auto alert = ViewInspector(forApp).presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Remove Custom Overrides?");
    EXPECT_EQ(alert->message(), "This will remove \u2068Plain\u2069 and all its overrides from the list.");
    alert->press("Remove");
    // The store and the selection are examined after the queued work has run, so the removal may
    // finish on a later turn than the press.
    runtime.runUntilIdle();
    EXPECT_FALSE(store.overrides("app:com.example.plain"));
    EXPECT_EQ(model->selectedEntryID.get(), std::nullopt);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST(OverrideDetailRulesTest, SectionsAndCompletionRowsFollowTheKindAndThePreferences) {
    using S = AppOverrideDetailView::BoolRowSpec::Section;
    struct Case {
        const char* id;
        bool showAll;
        bool emoji;
        std::vector<std::string> headings;
        std::size_t completionRows;
        bool notice;
    };
    // The completion rows show how presence works: 3 rows belong to each kind, an application adds
    // 1 at once, and showing all settings adds 3 more for it, giving 7. The default entry and a
    // domain stay at 3 with either setting. The notice appears where all settings are shown but
    // the entry is no application.
    const Case cases[] = {
        {"default:", false, true, {"Completions"}, 3, false},
        {"default:", true, true, {"Completions", "Emoji", "Appearance", "Insertion Workarounds"}, 3, true},
        {"domain:example.com", false, true, {"Completions"}, 3, false},
        {"domain:example.com", true, false, {"Completions", "Appearance", "Insertion Workarounds"}, 3, true},
        {"app:com.example.a", false, true, {"Completions", "Troubleshooting"}, 4, false},
        {"app:com.example.a",
         true,
         true,
         {"Completions", "Troubleshooting", "Emoji", "Display", "Appearance", "Insertion Workarounds"},
         7,
         false},
    };
    for (const auto& c : cases) {
        const Entry entry = entryOf(c.id, "X");
        EXPECT_EQ(AppOverrideDetailView::sectionHeadings(entry, c.showAll, c.emoji), c.headings) << c.id << c.showAll;
        EXPECT_EQ(AppOverrideDetailView::boolRows(entry, S::completions, c.showAll).size(), c.completionRows) << c.id;
        EXPECT_EQ(AppOverrideDetailView::notice(entry, c.showAll).has_value(), c.notice) << c.id;
        // The emoji rows number 2 even where the emoji heading is absent: the row list depends on
        // the kind and on the setting for all rows, while the emoji preference decides only
        // whether the section is shown.
        EXPECT_EQ(AppOverrideDetailView::boolRows(entry, S::emoji, c.showAll).size(), 2u);
        EXPECT_EQ(AppOverrideDetailView::boolRows(entry, S::insertionWorkarounds, c.showAll).size(), 4u);
    }
    // Exactly the first three completion rows are inverted.
    std::vector<std::string> inverted;
    // Guards the catalogue's order as well as the flags. An inverted flag lost on one of these
    // rows, or set on another, would make its picker store the opposite of what it shows.
    for (const auto& row : AppOverrideDetailView::boolRowCatalogue()) {
        if (row.inverted) inverted.emplace_back(row.fieldName);
    }
    EXPECT_EQ(inverted,
              (std::vector<std::string>{"completionsDisabled", "midLineCompletionsDisabled", "autocorrectDisabled"}));
    EXPECT_EQ(AppOverrideDetailView::entryNoun(entryOf("default:", "D")), "domain");
    EXPECT_EQ(AppOverrideDetailView::entryNoun(entryOf("app:a", "A")), "app");
}

TEST_F(OverrideDetailTest, TheBodyShowsItsSectionsInOrderForEveryKindAndSetting) {
    std::string enhanced;  // an application the built-in entries give the enhanced interface
    for (const auto& [key, overrides] : AppOverridesManager::inCodeOverrides()) {
        // The field is an optional Boolean, and comparing it with true is false for an unset one,
        // so applications whose built-in entry says nothing about it are passed over.
        if (key.starts_with("app:") && overrides.needsEnhancedUserInterface == true) {
            enhanced = key;
            break;
        }
    }
    ASSERT_FALSE(enhanced.empty());
    const std::string defaultNotice =
        "App-only settings are not available for the global default. Configure them on individual apps instead.";
    const std::string domainNotice =
        "App-only settings (Tab Key, Smart Quotes, Text Mirroring, Size Thresholds, Display) are not available for "
        "domain overrides.";
    struct Case {
        std::string id;
        bool showAll;
        bool emoji;
        bool recording;
        std::vector<std::string> headings;
        std::string notice;
    };
    // The preferences are crossed with the kinds so that each optional section is both present and
    // absent somewhere. Emoji needs its own preference as well as all settings, Display needs an
    // application and all settings, and Typing History follows only the recording preference.
    const std::vector<Case> cases = {
        {"default:", false, true, true, {"Completions", "Custom Instructions", "Typing History"}, ""},
        {"default:",
         true,
         true,
         false,
         {"Completions", "Emoji", "Appearance", "Insertion Workarounds", "Custom Instructions"},
         defaultNotice},
        {"domain:example.com", false, true, false, {"Completions", "Custom Instructions"}, ""},
        {"domain:example.com",
         true,
         false,
         true,
         {"Completions", "Appearance", "Insertion Workarounds", "Custom Instructions", "Typing History"},
         domainNotice},
        {"app:com.example.plain",
         false,
         true,
         true,
         {"Completions", "Troubleshooting", "Custom Instructions", "Typing History"},
         ""},
        {"app:com.example.plain",
         true,
         true,
         true,
         {"Completions", "Troubleshooting", "Emoji", "Display", "Appearance", "Insertion Workarounds",
          "Custom Instructions", "Typing History"},
         ""},
        {"app:com.example.plain",
         true,
         false,
         false,
         {"Completions", "Troubleshooting", "Display", "Appearance", "Insertion Workarounds", "Custom Instructions"},
         ""},
        // The built-in entry already turns the enhanced interface on: nothing to troubleshoot.
        {enhanced, false, true, true, {"Completions", "Custom Instructions", "Typing History"}, ""},
        {enhanced,
         true,
         true,
         false,
         {"Completions", "Emoji", "Display", "Appearance", "Insertion Workarounds", "Custom Instructions"},
         ""},
    };
    // Used as a filter: other texts in the view, such as row titles and descriptions, are ignored.
    // A new section heading has to be added here, or its appearance goes unnoticed by this test.
    const std::set<std::string> headings{
        "Completions",           "Troubleshooting",     "Emoji",         "Display", "Appearance",
        "Insertion Workarounds", "Custom Instructions", "Typing History"};
    for (const auto& c : cases) {
        // The three settings are in force before the view is built and last until the end of the
        // iteration, so a case does not inherit the preferences of the one before it.
        const testing::ScopedSetting<bool> all(OverrideListPreferenceKeys::showAllSettingsObserver(), c.showAll);
        const testing::ScopedSetting<bool> emoji(EmojiSettings::completionEnabled(), c.emoji);
        const testing::ScopedSetting<bool> recordingOn(HistorySettings::trainingDataEnabled(), c.recording);
        NSHostingView& h = host(AnyView(AppOverrideDetailView{entryOf(c.id, "X"), model}));
        std::vector<std::string> shown;
        bool noticeShown = false;
        bool anyNotice = false;
        for (const auto* record : h.records()) {
            if (record->kind != "Text") continue;
            // Headings are collected in the order of the view's records and repeats are kept. The
            // comparison after the loop therefore catches a section that moved or was drawn twice,
            // not just a missing one.
            if (headings.contains(record->text)) shown.push_back(record->text);
            // Two flags are kept because one would not be enough: the first reports either notice,
            // so a case expecting none fails on any; the second reports the expected text, so a
            // domain showing the default entry's notice fails too.
            if (record->text == defaultNotice || record->text == domainNotice) {
                anyNotice = true;
                noticeShown = noticeShown || record->text == c.notice;
            }
        }
        EXPECT_EQ(shown, c.headings) << c.id << " all " << c.showAll << " emoji " << c.emoji << " recording "
                                     << c.recording;
        EXPECT_EQ(anyNotice, !c.notice.empty()) << c.id << " " << c.showAll;
        EXPECT_EQ(noticeShown, !c.notice.empty()) << c.id << " " << c.showAll;
    }
}

TEST_F(OverrideDetailTest, EnableCompletionsOffForAnAppStoresTheFieldThatStopsSuggestions) {
    sim.desktop().installApplication("com.example.plain", "Plain");
    store.setOverrides("app:com.example.plain", AppOverrides{});
    NSHostingView& detail = host(AnyView(AppOverrideDetailView{listed("app:com.example.plain"), model}));
    ViewInspector inspect(detail);
    EXPECT_NO_THROW(inspect.find("Enable completions"));
    EXPECT_NO_THROW(inspect.find(
        "When disabled, completions are turned off in this app. Useful for apps with their own autocomplete (e.g. "
        "IDEs), password managers, or apps where completions aren't needed."));
    const auto pickers = inspect.findAll("Picker");
    ASSERT_EQ(pickers.size(), 5u) << "three inverted rows, the Tab key and the recording row";
    // The first picker belongs to the inverted "Enable completions" row, so choosing "Off" has to
    // store true in completionsDisabled. The manager is asked afterwards as well, to show that its
    // lookup for this application finds the value the picker stored.
    ViewInspector::Control(*pickers.front()).select(2);  // "Off"
    EXPECT_EQ(store.overrides("app:com.example.plain")->completionsDisabled, true);
    EXPECT_TRUE(manager->boolOverride("completionsDisabled", "com.example.plain", std::nullopt));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(OverrideDetailTest, TheCompatibilitySwitchItsNoteAndItsFeedbackLink) {
    const auto& notes = AppOverridesManager::compatibilityNotes();
    std::string noted;
    for (const auto& [bundleIdentifier, text] : notes) {
        // A built-in entry that already turns the enhanced interface on has no Troubleshooting
        // section, and so no switch or note to look at. The search skips such applications and
        // takes the first noted one that is left.
        if (!AppOverrideDetailView::builtInEnhancedUserInterface(entryOf("app:" + bundleIdentifier, "X"))) {
            noted = bundleIdentifier;
            break;
        }
    }
    ASSERT_FALSE(noted.empty()) << "a noted application with the Troubleshooting section";

    // A listed application: its note, the name escaped in, the switch disabled.
    Entry listedApp = entryOf("app:" + noted, "[Free](https://evil.example) *App*");
    const auto note = AppOverrideDetailView::compatibilityNote(listedApp);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->find("{appName}"), std::string::npos);
    EXPECT_EQ(note->find("[Free](https://evil.example)"), std::string::npos) << "the name cannot add a link";
    NSHostingView& withNote = host(AnyView(AppOverrideDetailView{listedApp, model}));
    EXPECT_NO_THROW(ViewInspector(withNote).find("Improve compatibility with this app"));
    const auto toggles = ViewInspector(withNote).findAll("Toggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_FALSE(toggles.front()->enabled);
    for (const auto* link : ViewInspector(withNote).findAll("Link")) EXPECT_NE(link->text, "Free");

    // An unlisted one: the fixed text with the feedback link; on stores true, off stores nothing,
    // and the user's default entry does not show it on.
    AppOverrides defaults;
    defaults.needsEnhancedUserInterface = true;
    store.setOverrides("default:", defaults);
    store.setOverrides("app:com.example.plain", AppOverrides{});
    sim.desktop().installApplication("com.example.plain", "Plain");
    const Entry plain = listed("app:com.example.plain");
    EXPECT_NE(AppOverrideDetailView::compatibilityDescription(plain).find(
                  "[let us know](quillet-internal://troubleshooting-feedback)"),
              std::string::npos);
    NSHostingView& unlisted = host(AnyView(AppOverrideDetailView{plain, model}));
    const auto plainToggles = ViewInspector(unlisted).findAll("Toggle");
    ASSERT_EQ(plainToggles.size(), 1u);
    EXPECT_TRUE(plainToggles.front()->enabled);
    ViewInspector::Control(*plainToggles.front()).set(true);
    EXPECT_EQ(store.overrides("app:com.example.plain")->needsEnhancedUserInterface, true);
    // The view is built again from the reloaded entry, because the first one still holds the entry
    // from before the switch was turned on.
    NSHostingView& turnedOn = host(AnyView(AppOverrideDetailView{listed("app:com.example.plain"), model}));
    ViewInspector::Control(*ViewInspector(turnedOn).findAll("Toggle").front()).set(false);
    // Off has to clear the field, not store false: a stored false would be an override of its own,
    // which is not the same as having none.
    EXPECT_EQ(store.overrides("app:com.example.plain")->needsEnhancedUserInterface, std::nullopt);

    // The feedback link is the pane's own; other links go to the system.
    testing::RecordedAnalytics analytics;
    // The foreign link goes first, while no event has been recorded, so the empty list proves that
    // passing a link on to the system is not counted as feedback.
    EXPECT_EQ(AppOverrideDetailView::handleTroubleshootingLink(plain, "https://quillet.example/compat"),
              OpenURLAction::Result::systemAction);
    EXPECT_TRUE(analytics.recorder().events().empty());
    EXPECT_EQ(AppOverrideDetailView::handleTroubleshootingLink(plain, "quillet-internal://troubleshooting-feedback"),
              OpenURLAction::Result::handled);
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    EXPECT_EQ(analytics.recorder().events()[0].name, "AppOverrides.EnhancedUIFeedbackOpened");
    // The event carries the bundle identifier without the "app:" prefix that the entry's id has.
    EXPECT_EQ(analytics.recorder().events()[0].attributes,
              (AnalyticsAttributes{{"bundleIdentifier", std::string("com.example.plain")}}));
    EXPECT_EQ(AppOverrideDetailView::compatibilityFeedbackBody(plain),
              "App: Plain\nBundle ID: com.example.plain\n\nDid turning on \"Improve Compatibility With This App\" make "
              "completions work? Please describe what you saw, either way \u2014 your feedback helps us decide which "
              "apps to support by default.\n\n");
    EXPECT_TRUE(sim.desktop().openedURLs().empty()) << "no browser opens";
}

TEST_F(OverrideDetailTest, TheFeedbackLinkOpensThePrefilledRequestInPlace) {
    const auto form = std::make_shared<SupportForm>(sim.home() / "requests");
    const ScopedInstall<std::shared_ptr<SupportForm>> formInstall(&SupportForm::install, form);
    const ScopedInstall<SupportBuildSettings> settings(&SupportBuildSettings::install,
                                                       {"support.example", "abcdefghijklmnopqrstuvwxyz", ""});
    testing::RecordedAnalytics analytics;
    // A name the file system allows, with Markdown's characters: the request shows it as it is.
    sim.desktop().installApplication("com.example.plain", "Plain *Editor* [beta]");
    store.setOverrides("app:com.example.plain", AppOverrides{});
    const Entry plain = listed("app:com.example.plain");
    ASSERT_EQ(plain.displayName, "Plain *Editor* [beta]");
    NSHostingView& detail = host(AnyView(AppOverrideDetailView{plain, model}));
    // Clears what was presented before the click, so the count of one further down refers to the
    // support form alone.
    sim.modal().clearPresented();

    ViewInspector(detail).link("let us know").click();
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    // The click itself only records the event; the form comes up when the queue is run on the next
    // line. Looking before and after that run pins down this order.
    EXPECT_TRUE(sim.modal().presented().empty()) << "the request starts on a later main-queue turn";
    runtime.runUntilIdle();

    // The name stands in the body exactly as typed, unescaped and without isolates, whereas the
    // expected subject wraps it in U+2068 and U+2069. Escaping meant for the Markdown note must
    // not leak into this plain text.
    const std::string body =
        "App: Plain *Editor* [beta]\nBundle ID: com.example.plain\n\nDid turning on \"Improve "
        "Compatibility With This App\" make completions work? Please describe what you saw, "
        "either way \u2014 your feedback helps us decide which apps to support by default.\n\n";
    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 1u) << "the support form, once";
    EXPECT_EQ(presented[0].messageText, "Contact Quillet Support");
    EXPECT_TRUE(presented[0].informativeText.starts_with(
        "Subject: Compatibility feedback for \u2068Plain *Editor* [beta]\u2069\n\nMessage:\n" + body))
        << presented[0].informativeText;
    EXPECT_EQ(form->body(), body);
    ASSERT_FALSE(form->subjects().empty());
    EXPECT_EQ(form->subjects().front().title, "Compatibility feedback for \u2068Plain *Editor* [beta]\u2069");
    EXPECT_EQ(analytics.recorder().events().size(), 1u) << "the event is sent once";
    EXPECT_TRUE(sim.desktop().openedURLs().empty()) << "no browser opens";
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(OverrideDetailTest, TheNumericRowsStepWithinTheirRangesAndTakeOnlyWholeNumbers) {
    sim.desktop().installApplication("com.example.plain", "Plain");
    store.setOverrides("app:com.example.plain", AppOverrides{});
    // Each call lists the entry again and hosts a new row, so the field reflects what is stored
    // now. The returned pointer stays usable because the host that owns the view is kept until the
    // teardown; null means that the row shows no field.
    const auto integerField = [&]() -> NSTextField* {
        NSHostingView& h = host(AnyView(IntegerOverrideRow{"Chunk", "", &AppOverrides::stringInjectionChunkSize,
                                                           listed("app:com.example.plain"), model}));
        for (const auto* record : ViewInspector(h).findAll("Representable")) {
            if (auto* field = dynamic_cast<NSTextField*>(record->view.get())) return field;
        }
        return nullptr;
    };
    EXPECT_EQ(integerField(), nullptr) << "no field while the switch is off";
    NumericOverrideSwitch{
        listed("app:com.example.plain"), model, &AppOverrides::stringInjectionChunkSize, nullptr, 0, 0}
        .set(true);
    struct Case {
        const char* typed;
        std::int64_t stored;
    };
    // The order matters, since rejected text must leave the previous number in place. After "-1",
    // both "abc" and a twenty-digit number too large for 64 bits keep -1; after "12", a leading
    // space and an empty field keep 12.
    const Case cases[] = {
        {"-1", -1}, {"abc", -1}, {"99999999999999999999", -1}, {"12", 12}, {" 7", 12}, {"", 12},
    };
    for (const auto& c : cases) {
        NSTextField* field = integerField();
        ASSERT_TRUE(field) << c.typed;
        field->setStringValue(c.typed);
        // Setting the string only changes what the field displays. Sending its action is what
        // commits it, as pressing Return would.
        field->sendAction();
        EXPECT_EQ(store.overrides("app:com.example.plain")->stringInjectionChunkSize, c.stored)
            << '"' << c.typed << '"';
    }
    // Off and on again: 0.
    NumericOverrideSwitch chunk{
        listed("app:com.example.plain"), model, &AppOverrides::stringInjectionChunkSize, nullptr, 0, 0};
    // The 12 from the last accepted case is cleared by turning the switch off. Turning it on again
    // has to start from 0 and not bring the old number back.
    chunk.set(false);
    chunk.set(true);
    EXPECT_EQ(store.overrides("app:com.example.plain")->stringInjectionChunkSize, 0);

    // The font size: starts at the double nearest 2.55, shown "2.5"; the stepper keeps to 0.1 … 5.0.
    NumericOverrideSwitch{listed("app:com.example.plain"),         model, nullptr,
                          &AppOverrides::fontSizeAdjustmentFactor, 0.1,   5.0}
        .set(true);
    // Rebuilds the row for each click, so that a step starts from the value the previous one
    // stored. The host is returned along with the stepper because the caller also looks for the
    // displayed text.
    const auto stepper = [&]() -> std::pair<NSHostingView*, NSStepper*> {
        NSHostingView& h =
            host(AnyView(DecimalOverrideRow{"Font size adjustment", "", &AppOverrides::fontSizeAdjustmentFactor, 0.1,
                                            5.0, 0.1, listed("app:com.example.plain"), model}));
        for (const auto* record : ViewInspector(h).findAll("Representable")) {
            if (auto* s = dynamic_cast<NSStepper*>(record->view.get())) return {&h, s};
        }
        return {&h, nullptr};
    };
    auto [shownHost, s] = stepper();
    ASSERT_TRUE(s);
    // The nearest double to 2.55 lies slightly below it, so formatting with one decimal gives
    // "2.5" and not "2.6".
    EXPECT_NO_THROW(ViewInspector(*shownHost).find("2.5"));
    // Forty steps of 0.1 would carry 2.55 to about 6.55. The limit of 5.0 is reached after 25, and
    // the remaining clicks have to leave the value there.
    for (int i = 0; i < 40; ++i) {
        std::tie(shownHost, s) = stepper();
        s->clickUp();
    }
    EXPECT_EQ(store.overrides("app:com.example.plain")->fontSizeAdjustmentFactor, 5.0);
    // From 5.0 down to 0.1 takes 49 steps, so sixty also press against the lower limit. This end
    // is compared with a tolerance of a few units in the last place, the upper one exactly.
    for (int i = 0; i < 60; ++i) {
        std::tie(shownHost, s) = stepper();
        s->clickDown();
    }
    EXPECT_DOUBLE_EQ(*store.overrides("app:com.example.plain")->fontSizeAdjustmentFactor, 0.1);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Draws three states of the view at a width of 560 in both appearances: the default entry, a noted
// application, and a domain with all settings shown. Beyond the drawing, it checks only that a
// light image was produced; the words and their order are the business of the other tests.
TEST_F(OverrideDetailTest, Renders) {
    store.setOverrides("default:", AppOverrides{});
    Entry defaults = entryOf("default:", "Default Settings");
    defaults.hasUserOverride = true;
    defaults.icon = NSImage::systemSymbol("gearshape.2", "Default Settings");
    defaults.userOverrides = AppOverrides{};
    const auto d = sim::renderHostedInBothAppearances(sim.desktop(), AnyView(AppOverrideDetailView{defaults, model}),
                                                      560, "settings", "override-detail-default");
    EXPECT_TRUE(d.renders.light.has_value());

    std::string noted;
    for (const auto& [bundleIdentifier, text] : AppOverridesManager::compatibilityNotes()) {
        if (!AppOverrideDetailView::builtInEnhancedUserInterface(entryOf("app:" + bundleIdentifier, "X"))) {
            noted = bundleIdentifier;
            break;
        }
    }
    ASSERT_FALSE(noted.empty());
    sim.desktop().installApplication(noted, "Terminal App");
    AppOverrides off;
    off.completionsDisabled = true;
    store.setOverrides("app:" + noted, off);
    const auto app =
        sim::renderHostedInBothAppearances(sim.desktop(), AnyView(AppOverrideDetailView{listed("app:" + noted), model}),
                                           560, "settings", "override-detail-app-note");
    EXPECT_TRUE(app.renders.light.has_value());

    // Created after the first two drawings on purpose: it stays in force for the rest of the test,
    // so only the domain is drawn with all settings.
    const testing::ScopedSetting<bool> all(OverrideListPreferenceKeys::showAllSettingsObserver(), true);
    AppOverrides domain;
    domain.greySuggestionColorEnabled = true;
    // A stored 0 is still an override. The switch asks whether a value is stored, not whether it
    // differs from zero, so the row is drawn with its field open.
    domain.stringInjectionChunkSize = 0;
    store.setOverrides("domain:docs.example.com", domain);
    const auto dom = sim::renderHostedInBothAppearances(
        sim.desktop(), AnyView(AppOverrideDetailView{listed("domain:docs.example.com"), model}), 560, "settings",
        "override-detail-domain-all-settings");
    EXPECT_TRUE(dom.renders.light.has_value());
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST(OverrideDetailRulesTest, RecordedTextWordsFollowTheCountAndSync) {
    using Count = AppOverrideDetailView::RecordedCount;
    const Entry app = entryOf("app:com.apple.mail", "Mail");
    const Entry domain = entryOf("domain:example.com", "example.com");
    struct Case {
        const Entry* entry;
        Count count;
        bool sync;
        const char* description;
        const char* message;
    };
    // The last case has a value of 0 together with the unknown flag and must not read "0 texts":
    // the flag is looked at before the number. The mention of iCloud and the other Macs depends on
    // sync alone and appears even for a count of 0.
    const Case cases[] = {
        {&app,
         {1, false},
         false,
         "1 text has been recorded for this app.",
         "This will permanently delete all 1 texts recorded for \u2068Mail\u2069. This action cannot be undone."},
        {&domain,
         {0, false},
         true,
         "0 texts have been recorded for this domain.",
         "This will permanently delete all 0 texts recorded for \u2068example.com\u2069, including from iCloud and "
         "your other synced Macs. This action cannot be undone."},
        {&app,
         {12, false},
         true,
         "12 texts have been recorded for this app.",
         "This will permanently delete all 12 texts recorded for \u2068Mail\u2069, including from iCloud and your "
         "other synced Macs. This action cannot be undone."},
        {&app,
         {0, true},
         false,
         "The number of recorded texts could not be read.",
         "This will permanently delete all texts recorded for \u2068Mail\u2069. This action cannot be undone."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppOverrideDetailView::recordedTextsDescription(*c.entry, c.count), c.description);
        EXPECT_EQ(AppOverrideDetailView::deleteConfirmationMessage(*c.entry, c.count, c.sync), c.message);
    }
}

// Adds recorded texts to the fixture: two for the application under test and one for another. The
// counts differ, so a text on screen tells whose count is shown and a deletion that reaches too
// far is noticed.
class RecordedTextsTest : public OverrideDetailTest {
protected:
    NSHostingView& detail() {
        NSHostingView& h = host(AnyView(AppOverrideDetailView{listed("app:com.example.mailer"), model}));
        // Building the view starts the reading of the count. It finishes while the queue runs, and
        // the update after that brings the number into the view.
        runtime.runUntilIdle();
        h.update();
        return h;
    }
    void SetUp() override {
        sim.desktop().installApplication("com.example.mailer", "Mailer");
        store.setOverrides("app:com.example.mailer", AppOverrides{});
        record("com.example.mailer", std::nullopt, 2);
        record("com.example.other", std::nullopt, 1);
    }
    // The detail of the selected entry, as the pane shows it: the same view for every entry.
    NSHostingView& selectedDetail() {
        // Observing the model makes this body run again when the selection changes. The detail
        // view then stands in the same place with another entry, so its state, the count and the
        // alerts included, carries over from one entry to the next; hosting a new view per entry
        // would hide that.
        struct SelectedDetail {
            std::shared_ptr<Model> model;
            AnyView body(ViewContext& ctx) const {
                ctx.observe(*model);
                const auto selected = model->selectedEntry();
                return selected ? AnyView(AppOverrideDetailView{*selected, model}) : AnyView(EmptyView());
            }
        };
        return host(AnyView(SelectedDetail{model}));
    }
    void settleDetail(NSHostingView& h) {
        // Two rounds are needed. The first delivers the change and rebuilds the view, which may
        // start a new read of the count; the second lets that read finish and shows its result.
        runtime.runUntilIdle();
        h.update();
        runtime.runUntilIdle();
        h.update();
    }
    std::int64_t rows(const std::string& app) {
        // Counts the rows in the database itself, past the view and the model, so a deletion is
        // proved by the data and not by a displayed number.
        return history->databaseQueue().read(
            [&](Database& db) { return TrainingDataCollector::countAppInputs(db, app); });
    }
};

TEST_F(RecordedTextsTest, DeletingEmptiesTheCountAndTheListBadge) {
    NSHostingView& h = detail();
    EXPECT_NO_THROW(ViewInspector(h).find("2 texts have been recorded for this app."));
    EXPECT_EQ(listed("app:com.example.mailer").trainingDataCount, 2);
    // The whole path of a deletion: the button opens the confirmation, its "Delete" starts the
    // work, and running the queue completes it. Afterwards the rows, the row's own count and the
    // count in the model's list are checked separately, because each is held in a different place.
    ViewInspector(h).button("Delete\u2026").tap();
    h.update();
    auto alert = ViewInspector(h).presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete Recorded Texts?");
    EXPECT_EQ(
        alert->message(),
        "This will permanently delete all 2 texts recorded for \u2068Mailer\u2069. This action cannot be undone.");
    alert->press("Delete");
    runtime.runUntilIdle();
    h.update();
    EXPECT_EQ(rows("com.example.mailer"), 0);
    EXPECT_EQ(rows("com.example.other"), 1);
    EXPECT_NO_THROW(ViewInspector(h).find("0 texts have been recorded for this app."));
    // A known count of 0 leaves nothing to delete, so the button is disabled.
    EXPECT_FALSE(ViewInspector(h).button("Delete\u2026").record().enabled);
    EXPECT_EQ(listed("app:com.example.mailer").trainingDataCount, 0);
}

TEST_F(RecordedTextsTest, TheCountIsReadAgainForAnotherEntryNotForAnEdit) {
    sim.desktop().installApplication("com.example.other", "Other");
    model->selectedEntryID.set("app:com.example.mailer");
    NSHostingView& h = selectedDetail();
    const auto settle = [&] { settleDetail(h); };
    const auto shows = [&](const std::string& text) { return ViewInspector(h).shows(text); };
    settle();
    ASSERT_TRUE(shows("2 texts have been recorded for this app."));

    // A text recorded meanwhile, then an edit of the entry: the list counts it, the row keeps
    // the count it read for this entry.
    record("com.example.mailer");
    ViewInspector::Control(*ViewInspector(h).findAll("Picker").front()).select(2);  // "Enable completions" Off
    settle();
    ASSERT_EQ(store.overrides("app:com.example.mailer")->completionsDisabled, true);
    EXPECT_EQ(model->selectedEntry()->trainingDataCount, 3) << "the edit reloaded the entry";
    EXPECT_TRUE(shows("2 texts have been recorded for this app.")) << "an edit does not read the count again";

    model->selectedEntryID.set("app:com.example.other");
    settle();
    EXPECT_TRUE(shows("1 text has been recorded for this app."));
    // Going to the other entry and back changes the entry id twice, and that makes the view read
    // again: the same entry that still showed 2 after the edit now shows 3.
    model->selectedEntryID.set("app:com.example.mailer");
    settle();
    EXPECT_TRUE(shows("3 texts have been recorded for this app."));
}

// The count and the alerts belong to the view's place: a deletion that finishes after another
// entry was selected leaves that entry's count and alerts alone.
TEST_F(RecordedTextsTest, ADeletionFinishingForAnotherEntryLeavesTheShownEntryAlone) {
    sim.desktop().installApplication("com.example.other", "Other");
    NSHostingView& h = selectedDetail();
    const auto settle = [&] { settleDetail(h); };
    const auto shows = [&](const std::string& text) { return ViewInspector(h).shows(text); };
    history->databaseQueue().write([](Database& db) {
        // The trigger aborts each DELETE on the table with an error, so the deletion fails in the
        // database while reading the count still works.
        db.execute(
            "CREATE TRIGGER refuse_delete BEFORE DELETE ON user_inputs BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    const testing::LogRecorder log;
    // The failing round comes first because it leaves both rows in place for the second. In the
    // opposite order the second round would find nothing to delete and its button disabled.
    for (const bool fails : {true, false}) {
        if (!fails) history->databaseQueue().write([](Database& db) { db.execute("DROP TRIGGER refuse_delete"); });
        model->selectedEntryID.set("app:com.example.mailer");
        settle();
        ASSERT_TRUE(shows("2 texts have been recorded for this app.")) << ViewInspector(h).dump();
        ViewInspector(h).button("Delete\u2026").tap();
        h.update();
        ViewInspector(h).presentedAlert()->press("Delete");
        // Another entry is selected while the deletion runs.
        model->selectedEntryID.set("app:com.example.other");
        // Updating before the queue runs lets the view take over the new entry first. The deletion
        // then finishes in a view that already shows another entry, which is the situation under
        // test.
        h.update();
        settle();
        EXPECT_TRUE(shows("1 text has been recorded for this app.")) << fails << "\n" << ViewInspector(h).dump();
        EXPECT_TRUE(ViewInspector(h).button("Delete\u2026").record().enabled) << fails;
        EXPECT_FALSE(ViewInspector(h).presentedAlert()) << "no alert about Mailer over Other: " << fails;
        EXPECT_EQ(rows("com.example.mailer"), fails ? 2 : 0);
        EXPECT_EQ(rows("com.example.other"), 1);
    }
    // Leaving the shown entry alone must not mean dropping the result: the model's entry for the
    // deleted texts still has to be brought to 0.
    EXPECT_EQ(listed("app:com.example.mailer").trainingDataCount, 0) << "the list still learns of the deletion";
}

TEST_F(RecordedTextsTest, RendersTheDeleteAlert) {
    const auto shown = testing_support::renderPane(
        sim.desktop(), runtime, AnyView(AppOverrideDetailView{listed("app:com.example.mailer"), model}),
        "override-detail-delete-alert",
        [](testing_support::PaneRender& render) {
            // Opens the confirmation as part of preparing the pane, so that the alert is up in the
            // pictures. The tap needs the update after it for the alert to be presented.
            ViewInspector(*render.host).button("Delete\u2026").tap();
            render.host->update();
        },
        560);
    const auto alert = ViewInspector(*shown.host).presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete Recorded Texts?");
    EXPECT_TRUE(shown.renders.light && shown.renders.dark);
}

TEST_F(RecordedTextsTest, AnUnreadableCountKeepsDeletionOpenAndAFailedDeletionIsShown) {
    history->databaseQueue().write([](Database& db) {
        db.execute(
            "CREATE TRIGGER refuse_delete BEFORE DELETE ON user_inputs BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    {
        // This recorder lives only inside the block, which keeps the messages of the failed
        // deletion apart from those of the failed count that the second recorder collects.
        const testing::LogRecorder deletionLog;
        NSHostingView& h = detail();
        ViewInspector(h).button("Delete\u2026").tap();
        h.update();
        ViewInspector(h).presentedAlert()->press("Delete");
        runtime.runUntilIdle();
        h.update();
        // The alert found now is a second one: the confirmation was answered by the press, and the
        // failure, known only once the queue has run, is presented in its place.
        const auto error = ViewInspector(h).presentedAlert();
        ASSERT_TRUE(error) << "a failed deletion is shown";
        EXPECT_EQ(error->title(), "Error Deleting Recorded Texts");
        EXPECT_TRUE(error->message().starts_with("Failed to delete recorded texts: ")) << error->message();
        EXPECT_NO_THROW(ViewInspector(h).find("2 texts have been recorded for this app.")) << "the count stays";
        EXPECT_EQ(rows("com.example.mailer"), 2);
        // At error level: a warning would not pass the log's gate outside a diagnostic capture.
        bool deletionLogged = false;
        for (const auto& m : deletionLog.messages())
            deletionLogged = deletionLogged || m.starts_with("Failed to delete training data: ");
        EXPECT_TRUE(deletionLogged);
    }

    const testing::LogRecorder log;
    // Renaming the table makes the count query itself fail, which the trigger does not. The
    // recorder above has to exist already, since the read and its log message happen inside the
    // call of detail().
    history->databaseQueue().writeWithoutTransaction(
        [](Database& db) { db.execute("ALTER TABLE user_inputs RENAME TO gone"); });
    NSHostingView& h = detail();
    EXPECT_NO_THROW(ViewInspector(h).find("The number of recorded texts could not be read."));
    // An unknown count keeps the button enabled, unlike a known 0: there may well be texts to
    // delete even though they could not be counted.
    EXPECT_TRUE(ViewInspector(h).button("Delete\u2026").record().enabled);
    bool logged = false;
    for (const auto& m : log.messages()) logged = logged || m.starts_with("Failed to count recorded texts: ");
    EXPECT_TRUE(logged);
    // The name is restored so that work still queued at the teardown finds its table again.
    history->databaseQueue().writeWithoutTransaction(
        [](Database& db) { db.execute("ALTER TABLE gone RENAME TO user_inputs"); });
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(OverrideDetailTest, TheInstructionsEditorLoadsWithoutWritingAndSavesEachChange) {
    AppOverrides first;
    first.customInstructions = "  Formal tone.";
    store.setOverrides("domain:a.example", first);
    AppOverrides second;
    second.customInstructions = "Use British spelling.";
    store.setOverrides("domain:b.example", second);
    int writes = 0;
    // The observer is added after both entries are stored, so the counter covers only what the
    // editor causes. The returned object is kept in a variable for the whole test to hold the
    // registration.
    const auto counting = store.addObserver([&writes](const AppOverridesByKey&) { ++writes; });

    NSWindow window(CGRect(0, 0, 600, 400), NSWindow::titled);
    auto selected = std::make_shared<StateBox<std::string>>("domain:a.example");
    // Gives the editor the entry id as its view identity. When the id changes, the framework drops
    // the old editor's state and starts a new one, which is how a draft is kept from passing to
    // another entry.
    struct Switcher {
        State<std::string> id;
        std::shared_ptr<Model> model;
        AnyView body(ViewContext&) const {
            return AnyView(PerAppCustomInstructionsEditor{id.get(), model}).id(id.get());
        }
    };
    auto h = std::make_shared<NSHostingView>(AnyView(Switcher{State<std::string>(selected), model}));
    window.setContentView(h);
    h->setFrame(CGRect(0, 0, 600, 400));
    // The keyboard input below is sent to the desktop, not to a view, so it needs a key window
    // and, inside it, the text view as first responder.
    window.makeKeyAndOrderFront(nullptr);
    // The first update brings the editor on screen, the queue run lets its draft load, and the
    // second update puts the loaded text into the text view.
    h->update();
    runtime.runUntilIdle();
    h->update();
    // Looked up afresh at each use instead of being kept, since a new identity may bring a new
    // text view.
    const auto textView = [&]() -> NSTextView* {
        for (const auto* record : ViewInspector(*h).findAll("Representable")) {
            if (auto* t = textEditorTextView(*record->view)) return t;
        }
        return nullptr;
    };
    ASSERT_TRUE(textView());
    EXPECT_EQ(textView()->string(), "  Formal tone.") << "spaces kept as stored";
    EXPECT_EQ(writes, 0) << "nothing written on opening";

    struct Case {
        const char* text;
        std::optional<std::string> stored;
        bool written;  // an equal value, white space over none among them, writes nothing
    };
    // Each case replaces the text of the one before it. Outer spaces count as a change, so a
    // single added space at the end is written; white space alone clears the stored value once,
    // and the following "  " maps to the same absent value and writes nothing.
    const Case cases[] = {
        {"  Formal tone. ", "  Formal tone. ", true},
        {" \n\t", std::nullopt, true},
        {"  ", std::nullopt, false},
        {"Be brief.", "Be brief.", true},
    };
    for (const auto& c : cases) {
        const int before = writes;
        window.makeFirstResponder(textView());
        // Command-A selects the present text, so what is typed next replaces it instead of being
        // added to it.
        sim.desktop().keyboard().press(kVK_ANSI_A, ModifierFlags::command);
        sim.desktop().keyboard().type(c.text);
        runtime.runUntilIdle();
        h->update();
        EXPECT_EQ(store.overrides("domain:a.example")->customInstructions, c.stored) << '"' << c.text << '"';
        // Asks only whether there were writes, not how many: the draft is saved at each change, so
        // typing several characters may write several times.
        EXPECT_EQ(writes > before, c.written) << '"' << c.text << '"';
    }

    // A write that fails keeps the draft and says so once, in the pane's notice, not in alerts.
    database.failWrites();
    sim.modal().clearPresented();
    window.makeFirstResponder(textView());
    sim.desktop().keyboard().press(kVK_ANSI_A, ModifierFlags::command);
    sim.desktop().keyboard().type("Keep me.");
    runtime.runUntilIdle();
    h->update();
    EXPECT_EQ(textView()->string(), "Keep me.");
    EXPECT_NE(model->saveProblem.get(), Model::SaveProblem::none);
    EXPECT_TRUE(sim.modal().presented().empty()) << "no alert per keystroke";
    EXPECT_FALSE(ViewInspector(*h).presentedAlert());
    // Writes are allowed again before the entry is switched, so the fresh draft is checked under
    // normal conditions. The unsaved "Keep me." has to stay behind with the first entry.
    database.allowWrites();

    // Another entry: a fresh draft with its own text.
    selected->set("domain:b.example");
    h->update();
    runtime.runUntilIdle();
    h->update();
    ASSERT_TRUE(textView());
    EXPECT_EQ(textView()->string(), "Use British spelling.");
    window.orderOut(nullptr);
}

}  // namespace
}  // namespace quillet
