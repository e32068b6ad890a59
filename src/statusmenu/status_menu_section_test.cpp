// The completions section as menu dumps: the pause state of the completion manager, the
// overrides, the stored shortcuts and the duration list decide which items appear.
#include "statusmenu/status_menu_section.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "completion/manager/shortcut_preference_keys.h"
#include "history/history_settings.h"
#include "overlays/overlay_preference_keys.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;

// Each test puts a simulated application in front, sets stored shortcuts, overrides and a pause
// state, builds the section into a new menu and compares its text dump with the expected lines.
// Pause state is passed in as a value, while shortcuts, overrides and the recording switch live in
// process-wide singletons that the section reads by itself. The fixture therefore undoes those
// after a test, and tables whose rows change them also clean up between rows. An activation has to
// be followed by running the simulation until idle before the front application is read. Dumps
// mark a represented object only by the word "object", so its value needs a separate check.
const std::vector<std::int64_t> kDefaultDurations = {300, 900, 3600, -1};
// Empty but present: an absent map would stand for a missing completion manager, and the section
// would then add nothing at all.
const std::map<std::string, Date> kNothingPaused;

// The top level of a dump: submenus left out.
std::string topLevel(const std::string& dump) {
    std::istringstream lines(dump);
    std::string line;
    std::string out;
    while (std::getline(lines, line)) {
        // The dump indents a submenu by two spaces per level, so this test drops nested lines
        // while top-level separators ("---") stay. The newline that getline removed is put back.
        if (!line.starts_with("  ")) out += line + "\n";
    }
    return out;
}

// The part of a dump under the item with that title, without its indentation.
std::string submenuOf(const std::string& dump, const std::string& title) {
    std::istringstream lines(dump);
    std::string line;
    std::string out;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.starts_with("  ")) {
            // A prefix match, because shortcut, tag and object marks follow the title on the same
            // line. Each top-level line decides anew, so the next item ends the collection; a
            // title that begins several items would join their submenus.
            inside = line.starts_with(title);
            continue;
        }
        // Exactly two characters go, so any further indentation survives: "   view disabled" in
        // the dump becomes " view disabled", which the Tab test expects.
        if (inside) out += line.substr(2) + "\n";
    }
    return out;
}

// Starts every test with the editor in front and no leftovers in the shared stores. A test that
// writes an override or preference not yet covered by TearDown must add its key there, or later
// tests in the process will see it.
class StatusMenuSectionTest : public sim::SimTest {
protected:
    void SetUp() override {
        sim.desktop().activate(editor);
        runtime.runUntilIdle();
    }
    // Table tests also call this between rows, so it has to work repeatedly within one test. It
    // leaves the front application as it is.
    void TearDown() override {
        auto& store = AppOverridesManager::shared().store();
        // Store keys put "app:" before a bundle identifier, unlike the keys of the paused targets,
        // where an application is its bare identifier and only a page has a prefix.
        for (const char* key : {"app:com.example.Editor", "domain:example.org", "app:com.apple.dt.Xcode"}) {
            store.deleteOverrides(key);
        }
        for (const auto key : {Keys::acceptFullCompletionShortcutKey, Keys::acceptNextWordShortcutKey,
                               Keys::temporaryToggleShortcutKey, Keys::globalToggleShortcutKey}) {
            // Storing no value takes the shortcut away, so dumps in later tests show no key
            // equivalent unless they store one themselves.
            prefs().setValue<Bytes>(std::nullopt, key);
        }
        HistorySettings::trainingDataEnabled().reset();
        runtime.runUntilIdle();
    }
    static const PreferencesHolder& prefs() { return MainAppPreferences::sharedInstance(); }
    // Stores the archived form, which is what the section decodes when it looks for key
    // equivalents and for Tab. Flags of 0 mean a key without modifiers.
    static void storeShortcut(std::string_view key, CGKeyCode keyCode, std::uint64_t flags) {
        prefs().setValue<Bytes>(Shortcut(keyCode, flags).archive(), key);
    }
    // The two shortcuts differ only in their letter, so a dump shows which one an item received: p
    // for the temporary toggle, g for the global one.
    static void storeToggleShortcuts() {
        const std::uint64_t flags = ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;
        storeShortcut(Keys::temporaryToggleShortcutKey, kVK_ANSI_P, flags);
        storeShortcut(Keys::globalToggleShortcutKey, kVK_ANSI_G, flags);
    }

    // Reads the front application at the time of the call, so a test can switch applications
    // between calls. The durations are passed explicitly because the default list comes from the
    // settings once per process, which would tie the expected text to whatever was stored at that
    // moment.
    std::string section(const CompletionsSectionState& state,
                        const std::vector<std::int64_t>& durations = kDefaultDurations) {
        auto menu = std::make_shared<NSMenu>();
        CompletionsSection(durations).add(NSWorkspace::shared().frontmostApplication(), *menu, state);
        return testing::dumpMenu(*menu);
    }
    // A state with a completion manager and no global pause. Without a domain the section has no
    // page items.
    static CompletionsSectionState paused(std::map<std::string, Date> targets,
                                          std::optional<std::string> domain = std::nullopt) {
        return {std::nullopt, std::move(targets), std::move(domain)};
    }

    // The launch happens while the fixture is constructed, before SetUp activates the application.
    // The desktop keeps the application; this is just a reference to it.
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
};

// Fixes the order page, application, everywhere, and where the shortcuts go: the temporary toggle
// on the application's 300-second item, the global toggle on the indefinite item of the global
// menu. The page's items get neither.
TEST_F(StatusMenuSectionTest, TheOrdinarySectionOffersEveryPauseWithItsShortcuts) {
    storeToggleShortcuts();
    EXPECT_EQ(section(paused(kNothingPaused, "example.org")),
              "Disable Completions on example.org\n"
              "  For the next 5 minutes tag 300 object\n"
              "  For the next 15 minutes tag 900 object\n"
              "  For the next 60 minutes tag 3600 object\n"
              "  ---\n"
              "  Indefinitely tag -1 object\n"
              "Disable Completions in Editor\n"
              "  For the next 5 minutes [⌃⌥⌘p] tag 300 object\n"
              "  For the next 15 minutes tag 900 object\n"
              "  For the next 60 minutes tag 3600 object\n"
              "  ---\n"
              "  Indefinitely tag -1 object\n"
              "Disable Completions Globally\n"
              "  For the next 5 minutes tag 300\n"
              "  For the next 15 minutes tag 900\n"
              "  For the next 60 minutes tag 3600\n"
              "  ---\n"
              "  Indefinitely [⌃⌥⌘g] tag -1\n");

    // The targets the items carry, in the form the actions read.
    auto menu = std::make_shared<NSMenu>();
    CompletionsSection(kDefaultDurations)
        .add(NSWorkspace::shared().frontmostApplication(), *menu, paused(kNothingPaused, "example.org"));
    const auto target = [&](std::size_t item) {
        // The cast throws unless the object holds exactly a std::string, so this checks the stored
        // type as well as the text.
        return std::any_cast<std::string>(menu->items()[item]->submenu()->items()[0]->representedObject);
    };
    EXPECT_EQ(target(0), "domain:example.org");
    EXPECT_EQ(target(1), "com.example.Editor");
    // A global pause has no target, and the missing object is how its items differ from those of
    // an application or page.
    EXPECT_FALSE(menu->items()[2]->submenu()->items()[0]->representedObject.has_value());
}

// While a global pause runs, its items replace the whole section, including the application's. The
// end must lie after the present: a pause ending right now already counts as over.
TEST_F(StatusMenuSectionTest, AGlobalPauseShowsOnlyItsTimeLeftAndTheResumeItem) {
    storeToggleShortcuts();
    const Date now = Date::now();
    const std::string ordinary = "Disable Completions in Editor\nDisable Completions Globally\n";
    struct Case {
        const char* name;
        std::optional<Date> until;
        std::string expected;
    };
    // Seconds are used up to and including 60, minutes above that. Minutes left are rounded, so
    // 170 / 60 = 2.83 prints as 3, whereas the duration items truncate.
    for (const Case& c : std::vector<Case>{
             {"42 s left", now.addingTimeInterval(42),
              "Completions disabled for the next 42 seconds disabled\nResume Completions [⌃⌥⌘g]\n"},
             {"exactly a minute left", now.addingTimeInterval(60),
              "Completions disabled for the next 60 seconds disabled\nResume Completions [⌃⌥⌘g]\n"},
             {"170 s left: minutes, rounded", now.addingTimeInterval(170),
              "Completions disabled for the next 3 minutes disabled\nResume Completions [⌃⌥⌘g]\n"},
             {"until resumed", Date::distantFuture(), "Enable Completions [⌃⌥⌘g]\n"},
             {"lapsed", now.addingTimeInterval(-1), ordinary},
             {"ending now", now, ordinary},
             {"none", std::nullopt, ordinary},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topLevel(section({c.until, kNothingPaused, std::nullopt})), c.expected);
    }
    // Nothing overflows: a date far beyond the distant future prints its minutes whole.
    const std::string huge = section({now.addingTimeInterval(6e18), kNothingPaused, std::nullopt});
    // 6e18 seconds are 1e17 minutes, a number of 18 digits. The pattern fixes the digit count and
    // not the digits, since neighbouring doubles near 6e18 lie 1024 apart. It also shows that a
    // date later than the distant future is still treated as timed, not as "until resumed".
    EXPECT_TRUE(std::regex_match(huge, std::regex("Completions disabled for the next [0-9]{18} minutes disabled\n"
                                                  "Resume Completions \\[⌃⌥⌘g\\]\n")))
        << huge;
}

// A paused or excluded target hides everything else, the global item included: with the
// application paused, the page's domain is not offered even though the state names one. The way
// back for an application carries the temporary toggle shortcut, the one for a page none.
TEST_F(StatusMenuSectionTest, APausedOrExcludedTargetShowsOnlyItsWayBack) {
    storeToggleShortcuts();
    const Date now = Date::now();
    auto& overrides = AppOverridesManager::shared();
    struct Case {
        const char* name;
        std::function<void()> setUp;
        CompletionsSectionState state;
        std::string expected;
    };
    // A timed pause gives two lines, the time left and "Resume"; an exclusion has no end and gives
    // a single "Enable" line. A lapsed pause and an explicit false override both lead to the
    // ordinary section.
    for (const Case& c : std::vector<Case>{
             {"the application paused for 10 more minutes", [] {},
              paused({{"com.example.Editor", now.addingTimeInterval(600)}}, "example.org"),
              "Editor: Completions disabled for the next 10 minutes disabled\n"
              "Resume Completions in Editor [⌃⌥⌘p] object\n"},
             {"the application's pause lapsed", [] {}, paused({{"com.example.Editor", now.addingTimeInterval(-600)}}),
              "Disable Completions in Editor\nDisable Completions Globally\n"},
             {"the application excluded by the user",
              [&] { overrides.setAppBoolOverride("completionsDisabled", true, "com.example.Editor"); },
              paused(kNothingPaused, "example.org"), "Enable Completions in Editor [⌃⌥⌘p] object\n"},
             {"the application included explicitly",
              [&] { overrides.setAppBoolOverride("completionsDisabled", false, "com.example.Editor"); },
              paused(kNothingPaused), "Disable Completions in Editor\nDisable Completions Globally\n"},
             {"the page's domain paused for 2 more minutes", [] {},
              paused({{"domain:example.org", now.addingTimeInterval(120)}}, "example.org"),
              "example.org: Completions disabled for the next 2 minutes disabled\n"
              "Resume Completions on example.org object\n"},
             {"the page's domain excluded",
              [&] { overrides.setDomainBoolOverride("completionsDisabled", true, "example.org"); },
              paused(kNothingPaused, "example.org"), "Enable Completions on example.org object\n"},
             // A pause of the domain shows only while that domain is the page's.
             {"another page", [] {}, paused({{"domain:example.org", now.addingTimeInterval(120)}}, "example.com"),
              "Disable Completions on example.com\nDisable Completions in Editor\nDisable Completions Globally\n"},
         }) {
        SCOPED_TRACE(c.name);
        c.setUp();
        EXPECT_EQ(topLevel(section(c.state)), c.expected);
        // Overrides are deleted here one by one instead of through TearDown, which would also
        // clear the toggle shortcuts that the following rows expect in their dumps.
        AppOverridesManager::shared().store().deleteOverrides("app:com.example.Editor");
        AppOverridesManager::shared().store().deleteOverrides("domain:example.org");
    }

    // No override is set for this application in the test, so the exclusion has to come from the
    // defaults that ship with the overrides.
    auto& xcode = sim.desktop().launch({.bundleIdentifier = "com.apple.dt.Xcode", .name = "Xcode"});
    sim.desktop().activate(xcode);
    runtime.runUntilIdle();
    EXPECT_EQ(section(paused(kNothingPaused)), "Enable Completions in Xcode [⌃⌥⌘p] object\n") << "a built-in entry";
}

// For such a front application even the global and page items are missing, not just the ones that
// would need its name or identifier.
TEST_F(StatusMenuSectionTest, ApplicationsThatCannotBeNamedOrAreThisOneGetNoItems) {
    struct Case {
        const char* name;
        std::function<void()> front;
    };
    for (const Case& c : std::vector<Case>{
             {"this application, by its process", [&] { sim.desktop().activate(sim.desktop().ownApplication()); }},
             {"this application's bundle identifier",
              [&] {
                  // A separate process that shares the bundle identifier, so comparing processes
                  // alone would not recognise it.
                  sim.desktop().activate(
                      sim.desktop().launch({.bundleIdentifier = "app.quillet.Quillet", .name = "Quillet Copy"}));
              }},
             {"no localised name",
              [&] { sim.desktop().activate(sim.desktop().launch({.bundleIdentifier = "com.example.Nameless"})); }},
             {"no bundle identifier", [&] { sim.desktop().activate(sim.desktop().launch({.name = "Loose Tool"})); }},
         }) {
        SCOPED_TRACE(c.name);
        c.front();
        runtime.runUntilIdle();
        // A domain is passed on purpose: an empty dump then shows that the page's items are held
        // back too.
        EXPECT_EQ(section(paused(kNothingPaused, "example.org")), "");
    }
    // Back to an application that normally gets items, so that the emptiness below comes from the
    // absent pause map and not from the front application.
    sim.desktop().activate(editor);
    runtime.runUntilIdle();
    EXPECT_EQ(section({std::nullopt, std::nullopt, "example.org"}), "") << "no completion manager";
    auto menu = std::make_shared<NSMenu>();
    // Called directly, because the section helper takes whatever application is in front and
    // cannot pass null.
    CompletionsSection(kDefaultDurations).add(nullptr, *menu, paused(kNothingPaused));
    EXPECT_EQ(menu->numberOfItems(), 0u) << "no front application";
}

// Names and domains are text: format directives in them are shown as they are.
TEST_F(StatusMenuSectionTest, NamesAndDomainsAreShownAsTheyAre) {
    // The name contains the same "%.0f" that the time-left text uses for its number, so filling
    // the number in after the name would put it in the wrong place.
    auto& odd = sim.desktop().launch({.bundleIdentifier = "com.example.Odd", .name = "50% %@ %d %.0f Off"});
    sim.desktop().activate(odd);
    runtime.runUntilIdle();
    EXPECT_EQ(topLevel(section(paused(kNothingPaused, "%@.example"))),
              "Disable Completions on %@.example\n"
              "Disable Completions in 50% %@ %d %.0f Off\n"
              "Disable Completions Globally\n");
    // The 30 must land in the sentence and the name's own "%.0f" must stay, which covers the one
    // line that combines a name with a formatted number.
    EXPECT_EQ(section(paused({{"com.example.Odd", Date::now().addingTimeInterval(30)}})),
              "50% %@ %d %.0f Off: Completions disabled for the next 30 seconds disabled\n"
              "Resume Completions in 50% %@ %d %.0f Off object\n");
}

TEST_F(StatusMenuSectionTest, TheDurationListIsParsedStrictly) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // 240 and 600 are the short and long durations passed in below. They differ from the usual 300
    // and 900, so a result that ignored the arguments would not match.
    const std::vector<std::int64_t> fallback = {240, 600, 3600, -1};
    struct Case {
        std::optional<std::string> stored;
        std::vector<std::int64_t> durations;
    };
    // One valid piece is enough to avoid the fallback: "300, 900" gives just 300, as the second
    // piece starts with a space. Order and duplicates are kept, so "+7,7,,7" gives three sevens
    // with the empty piece skipped. Both ends of the 64-bit range are accepted, while one step
    // beyond either end drops that piece and leaves the 5.
    for (const Case& c : std::vector<Case>{
             {"60,120,-1", {60, 120, -1}},
             {"300, 900", {300}},
             {"abc", fallback},
             {"", fallback},
             {std::nullopt, fallback},
             {"-5,-1", {-5, -1}},
             {"0", {0}},
             {"+7,7,,7", {7, 7, 7}},
             {" 60", fallback},
             {"60 ", fallback},
             {"+-1,--1,+,-,1e3,0x10,١٢", fallback},
             {"9223372036854775807,-9223372036854775808", {kMax, kMin}},
             {"9223372036854775808,-9223372036854775809,5", {5}},
         }) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        EXPECT_EQ(parsePauseDurations(c.stored, 240, 600), c.durations);
    }
}

TEST_F(StatusMenuSectionTest, TheDurationsSubmenuFollowsTheList) {
    struct Case {
        std::vector<std::int64_t> durations;
        std::string expected;
    };
    // Each negative duration brings its own separator, even as the first item, but 0 brings none
    // although it also reads "Indefinitely". Minutes are whole seconds / 60, cut off: 90 gives 1
    // and 30 gives 0. The largest value, 9223372036854775807, gives 153722867280912930 and keeps
    // its full tag.
    for (const Case& c : std::vector<Case>{
             {{60, 120, -1},
              "For the next 1 minutes tag 60\nFor the next 2 minutes tag 120\n---\nIndefinitely tag -1\n"},
             {{-5, -1}, "---\nIndefinitely tag -5\n---\nIndefinitely tag -1\n"},
             // Truncated minutes; a 0 is "Indefinitely" without a tag.
             {{90, 30, 0}, "For the next 1 minutes tag 90\nFor the next 0 minutes tag 30\nIndefinitely\n"},
             {{std::numeric_limits<std::int64_t>::max()},
              "For the next 153722867280912930 minutes tag 9223372036854775807\n"},
         }) {
        SCOPED_TRACE(c.expected);
        const auto menu =
            CompletionsSection(c.durations).makeDurationsMenu("disableCompletionsGlobally:", std::nullopt);
        EXPECT_EQ(testing::dumpMenu(*menu), c.expected);
    }
}

// The list puts 60 before 300 and 0 before -1, so the shortcuts have to follow the value and not
// the position or the title. The same action is passed in all three calls, which leaves the target
// alone to decide: an application, a page or none.
TEST_F(StatusMenuSectionTest, OnlyTheApplicationsShortDurationAndTheGlobalIndefiniteItemCarryShortcuts) {
    storeToggleShortcuts();
    const auto menuFor = [](std::optional<std::string> target) {
        return testing::dumpMenu(
            *CompletionsSection({60, 300, 0, -1}).makeDurationsMenu("excludeApplication:", target));
    };
    EXPECT_EQ(menuFor("com.example.Editor"),
              "For the next 1 minutes tag 60 object\n"
              "For the next 5 minutes [⌃⌥⌘p] tag 300 object\n"
              "Indefinitely object\n"
              "---\n"
              "Indefinitely tag -1 object\n");
    EXPECT_EQ(menuFor("domain:example.org"),
              "For the next 1 minutes tag 60 object\n"
              "For the next 5 minutes tag 300 object\n"
              "Indefinitely object\n"
              "---\n"
              "Indefinitely tag -1 object\n");
    EXPECT_EQ(menuFor(std::nullopt),
              "For the next 1 minutes tag 60\n"
              "For the next 5 minutes tag 300\n"
              "Indefinitely\n"
              "---\n"
              "Indefinitely [⌃⌥⌘g] tag -1\n");
    // A setting that does not decode gives no key equivalent.
    prefs().setValue<Bytes>(Bytes{'{', 'x'}, Keys::globalToggleShortcutKey);
    // Brackets appear in a dump only around a key equivalent, so finding none means no item got
    // one. The temporary toggle is still stored and must not step in for the global one.
    EXPECT_EQ(menuFor(std::nullopt).find("["), std::string::npos);
}

TEST_F(StatusMenuSectionTest, TheTabItemsAppearWhenTabIsAnAcceptShortcut) {
    const std::string durations =
        "For the next 5 minutes tag 300 object\n"
        "For the next 15 minutes tag 900 object\n"
        "For the next 60 minutes tag 3600 object\n"
        "---\n"
        "Indefinitely tag -1 object\n";
    // With Tab active the application's submenu ends in the item that switches it off, followed by
    // a disabled item showing a view. Once Tab is switched off, the enabling item stands alone.
    const std::string tabOn = durations +
                              "---\n"
                              "Disable Completions with the Tab Key object\n"
                              " view disabled\n";
    const std::string tabOff = durations +
                               "---\n"
                               "Enable Completions with the Tab Key object\n";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string application;
    };
    // Tab items need both accept shortcuts stored and at least one of them on Tab without
    // modifiers. Either one will do, as the first two rows show with the roles swapped.
    for (const Case& c : std::vector<Case>{
             {"next word on plain Tab",
              [] {
                  storeShortcut(Keys::acceptFullCompletionShortcutKey, kVK_ANSI_Grave, 0);
                  storeShortcut(Keys::acceptNextWordShortcutKey, kVK_Tab, 0);
              },
              tabOn},
             {"Tab switched off for the application",
              [] {
                  storeShortcut(Keys::acceptFullCompletionShortcutKey, kVK_Tab, 0);
                  storeShortcut(Keys::acceptNextWordShortcutKey, kVK_ANSI_Grave, 0);
                  // The override changes which Tab item appears, not whether one does; that still
                  // depends on the stored shortcuts.
                  AppOverridesManager::shared().setAppBoolOverride("tabShortcutsDisabled", true, "com.example.Editor");
              },
              tabOff},
             {"Tab with Option is not plain Tab",
              [] {
                  storeShortcut(Keys::acceptFullCompletionShortcutKey, kVK_ANSI_Grave, 0);
                  storeShortcut(Keys::acceptNextWordShortcutKey, kVK_Tab, ModifierFlags::option);
              },
              durations},
             {"one of the two not stored", [] { storeShortcut(Keys::acceptNextWordShortcutKey, kVK_Tab, 0); },
              durations},
         }) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const std::string dump = section(paused(kNothingPaused, "example.org"));
        EXPECT_EQ(submenuOf(dump, "Disable Completions in Editor"), c.application);
        EXPECT_EQ(submenuOf(dump, "Disable Completions on example.org"), durations) << "never on a domain";
        // Needed between rows: the last one stores a single shortcut, and the full-completion key
        // left by the row before it would complete the pair and bring the Tab items up.
        TearDown();
    }
}

// Recording items come after all the disable items, application before page. An application with
// recording off hides the item for its pages, while a page with recording off leaves the
// application's item unchanged.
TEST_F(StatusMenuSectionTest, TheRecordingItemsFollowTheSwitchAndTheOverrides) {
    const std::string disables =
        "Disable Completions on example.org\nDisable Completions in Editor\nDisable Completions Globally\n";
    const std::string applicationOn =
        "Recording Your Writing in Editor\n"
        "  Stop Recording object\n"
        "  Stop and Erase All Data object\n";
    struct Case {
        const char* name;
        bool recording;
        std::function<void()> setUp;
        std::string expected;
    };
    auto& overrides = AppOverridesManager::shared();
    for (const Case& c : std::vector<Case>{
             {"recording on for both", true, [] {},
              applicationOn + "Recording Your Writing on example.org\n"
                              "  Stop Recording object\n"
                              "  Stop and Erase All Data object\n"},
             {"off for the page", true,
              [&] { overrides.setDomainBoolOverride("trainingDataCollectionDisabled", true, "example.org"); },
              applicationOn + "Record Your Writing on example.org object\n"},
             {"off for the application: nothing of its pages", true,
              [&] { overrides.setAppBoolOverride("trainingDataCollectionDisabled", true, "com.example.Editor"); },
              "Record Your Writing in Editor object\n"},
             {"recording switched off", false, [] {}, ""},
         }) {
        SCOPED_TRACE(c.name);
        // Set in every row, since the cleanup at the end of the loop resets the switch.
        HistorySettings::trainingDataEnabled().setValue(c.recording);
        c.setUp();
        const std::string dump = section(paused(kNothingPaused, "example.org"));
        // Cutting at the global item first makes the search for "Indefinitely" below find the one
        // in the global submenu, not those of the page or the application.
        const std::string recording = dump.substr(dump.find("Disable Completions Globally"));
        EXPECT_EQ(topLevel(dump).substr(0, disables.size()), disables);
        // The default durations end with -1, so "Indefinitely" is the last line of the global
        // submenu and what follows its newline is the recording part, empty when recording is off.
        // If a marker were missing, substr would throw or the comparison would fail.
        EXPECT_EQ(recording.substr(recording.find('\n', recording.find("Indefinitely")) + 1), c.expected);
        TearDown();
    }
}

// The attention items come first and the button's own items last, whatever the section between
// them holds.
TEST_F(StatusMenuSectionTest, TheAccessoryMenuHoldsTheSectionAndItsOwnItems) {
    // No model in this test's folder: one attention issue.
    const std::string issues =
        "Quillet can’t complete text: the AI model is missing… object image exclamationmark.triangle.fill\n"
        "---\n";
    const std::string tail =
        "---\n"
        "Hide this Button\n"
        "---\n"
        "Quillet Settings [⌘,]\n"
        "Contact Support\n"
        "Quit Quillet [⌘q]\n";
    const auto front = NSWorkspace::shared().frontmostApplication();
    const CompletionsSection section(kDefaultDurations);
    EXPECT_EQ(topLevel(testing::dumpMenu(*section.accessoryMenu(front, paused(kNothingPaused)))),
              issues + "Disable Completions in Editor\nDisable Completions Globally\n" + tail);
    // A default state has no pause map, so the section adds nothing and the separators around it
    // stand next to each other. The full dump is compared here, as no submenus are expected.
    EXPECT_EQ(testing::dumpMenu(*section.accessoryMenu(front, {})), issues + tail) << "no completion manager";
}

}  // namespace
}  // namespace quillet
