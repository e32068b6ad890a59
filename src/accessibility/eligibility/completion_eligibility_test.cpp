/*
 * Checks the eligibility decisions against a private override store and a simulated clock, then
 * the two main-queue updates against real window objects. The first fixture supplies a manager, a
 * store and an EligibilitySources whose battery manager and own identifier are unset, so a test
 * switches on just the veto it is about. Time moves through runtime.advance, and queued blocks run
 * in runtime.runUntilIdle, which lets a test look at the state before and after a block. The
 * second fixture adds a visible accessory button to the first.
 */
#include "accessibility/eligibility/completion_eligibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "models/model_repository.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "preferences/system/battery_power_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

TEST(BoundedCharacterCountTest, CountsCharactersUpToTheLimit) {
    struct Case {
        const char* name;
        std::int64_t limit;
        std::string text;
        std::int64_t expected;
    };
    // The limit applies to grapheme clusters, not bytes or code points. With combining accents,
    // the first five characters take seven code points and nine bytes, yet count as 5 like their
    // precomposed form. The family emoji is seven code points held together by joiners and counts
    // as 1.
    const std::vector<Case> cases = {
        {"limit 0", 0, "hello", 0},
        {"a negative limit", -3, "hello", 0},
        {"five of eleven accented letters", 5, "\u00E9l\u00E8ve \u00E0 N\u00EEm", 5},
        {"five of eleven letters with combining accents", 5, "e\u0301le\u0300ve a\u0300 Ni\u0302mes", 5},
        {"fifty of three", 50, "abc", 3},
        {"a family emoji is one character", 10, "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},
        {"a flag and a CRLF are one each", 10, "\U0001F1EB\U0001F1F7\r\n", 2},
        {"the empty text", 5, "", 0},
        {"exactly at the limit", 3, "abc", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(boundedCharacterCount(c.limit, c.text), c.expected) << c.name;
}

// The three hosts pin down the prefix rule: case is folded before the prefix is looked for, one
// prefix is removed, and the dot belongs to it, so "wwwexample.com" stays whole.
TEST(BoundedCharacterCountTest, TheInadmissibleKeyOfAHost) {
    EXPECT_EQ(inadmissibleDomainKey("WWW.Example.COM"), "domain:example.com");
    EXPECT_EQ(inadmissibleDomainKey("www.www.example.com"), "domain:www.example.com");
    EXPECT_EQ(inadmissibleDomainKey("wwwexample.com"), "domain:wwwexample.com");
}

class CompletionEligibilityTest : public sim::SimTest {
protected:
    // Held by a shared pointer because the queue tests drop this last strong reference while a
    // block is still waiting.
    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    AppOverridesStore store{nullptr};
    // Takes the address of the store, so the store has to be declared before it. The unset members
    // mean no battery veto and no own application unless a test fills them in.
    EligibilitySources sources{.overridesStore = &store};

    Date now() const { return Date::now(); }
    // The key goes into the table unchanged: a bare bundle identifier for an application, or
    // "domain:" and the normalized host for a page. Override keys differ, as applications there
    // carry an "app:" prefix.
    void inadmissible(const std::string& key, double secondsFromNow) {
        manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
            [&](auto& table) { table[key] = now().addingTimeInterval(secondsFromNow); });
    }
    void setOverride(const std::string& key, std::optional<bool> completionsDisabled) {
        AppOverrides entry;
        entry.completionsDisabled = completionsDisabled;
        store.setOverrides(key, entry);
    }
    // Passing the fixture's sources keeps the shared store and the shared battery manager out of
    // the result.
    bool offForApp(std::string_view bundleIdentifier) {
        return isCompletionDisabledForApp(*manager, bundleIdentifier, sources);
    }
    bool offForPage(std::string_view bundleIdentifier, std::optional<std::string_view> host) {
        return isCompletionDisabledForAppAndDomain(*manager, bundleIdentifier, host, sources);
    }
};

TEST_F(CompletionEligibilityTest, ADisableDateCountsOnlyWhileItLiesAhead) {
    EXPECT_FALSE(isTemporarilyDisabled(*manager));
    manager->allCompletionsDisabledUntil.exchange(now().addingTimeInterval(-1));
    EXPECT_FALSE(isTemporarilyDisabled(*manager));
    EXPECT_FALSE(offForApp("com.example.notes"));
    // This boundary case relies on the simulated clock standing still between here and the check:
    // the date then equals now, and the strict comparison treats it as expired.
    manager->allCompletionsDisabledUntil.exchange(now());
    EXPECT_FALSE(isTemporarilyDisabled(*manager)) << "not later than now";
    manager->allCompletionsDisabledUntil.exchange(now().addingTimeInterval(60));
    EXPECT_TRUE(isTemporarilyDisabled(*manager));
    EXPECT_TRUE(offForApp("com.example.notes"));
    EXPECT_TRUE(offForPage("com.example.notes", std::nullopt));
    // The date was set 60 seconds ahead, so 61 seconds puts it one second in the past.
    runtime.advance(std::chrono::seconds(61));
    EXPECT_FALSE(isTemporarilyDisabled(*manager));
    EXPECT_TRUE(manager->allCompletionsDisabledUntil.value()) << "a past date stays";
}

TEST_F(CompletionEligibilityTest, AnApplicationEntryOffWithADomainEntryOnLeavesThePageToDecide) {
    setOverride("app:com.example.browser", true);
    setOverride("domain:docs.example.com", false);
    // The application alone resolves to off, but the explicit false for docs.example.com makes the
    // coarse check answer "on". The page checks below then separate that host from another host
    // and from no host.
    EXPECT_FALSE(offForApp("com.example.browser"));
    EXPECT_TRUE(offForPage("com.example.browser", "other.example.org"));
    EXPECT_TRUE(offForPage("com.example.browser", std::nullopt));
    EXPECT_FALSE(offForPage("com.example.browser", "docs.example.com"));
    EXPECT_FALSE(offForApp("com.example.notes")) << "no entry for that application";
}

TEST_F(CompletionEligibilityTest, AnApplicationEntryOffWithoutDomainEntriesTurnsBothChecksOff) {
    setOverride("app:com.example.browser", true);
    EXPECT_TRUE(offForApp("com.example.browser"));
    EXPECT_TRUE(offForPage("com.example.browser", "docs.example.com"));
    EXPECT_TRUE(offForPage("com.example.browser", std::nullopt));
    // Writing the same key again replaces the entry, so both checks follow the new value.
    setOverride("app:com.example.browser", false);
    EXPECT_FALSE(offForApp("com.example.browser"));
    EXPECT_FALSE(offForPage("com.example.browser", "docs.example.com"));
}

TEST_F(CompletionEligibilityTest, InadmissibleEntriesCountWhileAheadAndStayWhenPast) {
    inadmissible("domain:example.com", 30);
    struct Case {
        std::optional<std::string> host;
        bool off;
    };
    // Matching is by the exact normalized key, neither by suffix nor by prefix: a subdomain, a
    // longer name ending in the same text and a longer name starting with it all stay on.
    const std::vector<Case> cases = {
        {"example.com", true},       {"WWW.EXAMPLE.COM", true},   {"Www.Example.com", true}, {"notexample.com", false},
        {"mail.example.com", false}, {"example.com.evil", false}, {std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offForPage("com.example.browser", c.host), c.off) << c.host.value_or("(no host)");
    }
    EXPECT_FALSE(offForApp("com.example.browser")) << "the application check ignores page entries";

    inadmissible("com.example.browser", 30);
    EXPECT_TRUE(offForApp("com.example.browser"));
    EXPECT_TRUE(offForPage("com.example.browser", std::nullopt));
    // The application lookup is exact as well, so a helper whose identifier extends the listed one
    // is not covered.
    EXPECT_FALSE(offForApp("com.example.browser.helper"));

    runtime.advance(std::chrono::seconds(31));
    EXPECT_FALSE(offForApp("com.example.browser"));
    EXPECT_FALSE(offForPage("com.example.browser", "example.com"));
    // Both entries expired a second ago and no longer count, yet they are still in the table: the
    // checks read it without pruning.
    EXPECT_EQ(manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.value().size(), 2u);
}

TEST_F(CompletionEligibilityTest, ThisProgramIsAlwaysOff) {
    sources.ownBundleIdentifier = Bundle::main().bundleIdentifier();
    ASSERT_EQ(*sources.ownBundleIdentifier, kBundleIdentifier);
    // Explicit false entries for the application and the page are set up to show that they cannot
    // lift this veto, which is tested before overrides are resolved.
    setOverride(std::string("app:") + kBundleIdentifier, false);
    setOverride("domain:example.com", false);
    EXPECT_TRUE(offForApp(kBundleIdentifier));
    EXPECT_TRUE(offForPage(kBundleIdentifier, "example.com"));
    EXPECT_FALSE(offForApp("com.example.notes"));

    sources.ownBundleIdentifier = "";
    EXPECT_FALSE(offForApp("")) << "an empty main-bundle identifier matches nothing";
    // With no own identifier the same bundle is treated like another application, and its false
    // entry leaves completions on.
    sources.ownBundleIdentifier.reset();
    EXPECT_FALSE(offForApp(kBundleIdentifier));
    EXPECT_EQ(EligibilitySources::shared().ownBundleIdentifier, kBundleIdentifier);
}

TEST_F(CompletionEligibilityTest, OnBatteryTheSettingTurnsEveryApplicationOff) {
    // The setting is shared between tests, hence the reset at the end; a value left behind could
    // change the outcome of a later test.
    auto& setting = *BatteryPowerManager::Settings::shared().disableAutoActivation;
    struct Case {
        bool onBattery;
        bool settingOn;
        bool off;
    };
    // The full truth table of the two inputs: completions are off when the machine is on battery
    // and the setting is on, and in none of the other three combinations.
    for (const auto& c :
         std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}}) {
        sim.system().setOnBattery(c.onBattery);
        const auto battery = BatteryPowerManager::create();
        setting.setValue(c.settingOn);
        sources.batteryPowerManager = battery.get();
        for (const char* app : {"com.example.notes", "com.apple.mail"}) {
            EXPECT_EQ(offForApp(app), c.off) << app << " battery " << c.onBattery << " setting " << c.settingOn;
            EXPECT_EQ(offForPage(app, "example.com"), c.off) << app;
        }
        // The battery manager dies at the end of this iteration while sources lives on, so the raw
        // pointer is cleared first.
        sources.batteryPowerManager = nullptr;
    }
    setting.reset();
}

class MainQueueUpdatesTest : public CompletionEligibilityTest {
protected:
    // Puts a visible window into the manager's overlay, since the opacity is set for a button that
    // is showing. The caller shares ownership and can still inspect the button after the manager
    // is gone.
    std::shared_ptr<FloatingWindow<AccessoryButtonsViewController>> showAccessoryButton() {
        auto window = std::make_shared<FloatingWindow<AccessoryButtonsViewController>>(
            std::make_shared<AccessoryButtonsViewController>());
        manager->overlayManager->accessoryButtonsWindow = window;
        window->orderFront(nullptr);
        return window;
    }
};

TEST_F(MainQueueUpdatesTest, TheCompletingIndicatorIsSetOnTheMainQueue) {
    ModelRepository& repository = ModelRepository::shared();
    const auto window = showAccessoryButton();
    NSButton& button = window->contentViewController().mainButton();
    // The repository is shared, so its counter may not start at zero; the test compares against
    // this baseline.
    const int updates = repository.statusItemButtonUpdateCount();

    // Starts with false because the button begins at 1.0: the drop to 0.5 proves that the block
    // ran, which a first call with true could not show.
    setIsCompletingOnMain(manager, false);
    EXPECT_EQ(button.alphaValue(), 1.0) << "nothing before the main queue runs";
    runtime.runUntilIdle();
    EXPECT_EQ(button.alphaValue(), 0.5);
    EXPECT_FALSE(repository.isCompleting);
    EXPECT_EQ(repository.statusItemButtonUpdateCount(), updates + 1);

    setIsCompletingOnMain(manager, true);
    runtime.runUntilIdle();
    EXPECT_EQ(button.alphaValue(), 1.0);
    EXPECT_TRUE(repository.isCompleting);
    EXPECT_EQ(repository.statusItemButtonUpdateCount(), updates + 2);
}

TEST_F(MainQueueUpdatesTest, AGoneManagerStillUpdatesTheStatusItemButNoButton) {
    ModelRepository& repository = ModelRepository::shared();
    const auto window = showAccessoryButton();
    const int updates = repository.statusItemButtonUpdateCount();
    setIsCompletingOnMain(manager, true);
    // Dropped before the queue runs, so the block's weak pointer yields null when it is locked.
    manager.reset();
    runtime.runUntilIdle();
    EXPECT_TRUE(repository.isCompleting);
    EXPECT_EQ(repository.statusItemButtonUpdateCount(), updates + 1);
    EXPECT_EQ(window->contentViewController().mainButton().alphaValue(), 1.0);

    // Without an accessory window there is no button to set.
    auto other = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    setIsCompletingOnMain(other, false);
    runtime.runUntilIdle();
    EXPECT_FALSE(repository.isCompleting);
    EXPECT_FALSE(other->overlayManager->accessoryButtonsWindow);
}

TEST_F(MainQueueUpdatesTest, TheDocumentPromptIsOrderedOutOnTheMainQueue) {
    hideGoogleDocsPromptOnMain(manager);
    runtime.runUntilIdle();  // no window: nothing to do

    manager->overlayManager->showGoogleDocsEnableAccessibilityPrompt({10, 10, 300, 40}, std::nullopt);
    const auto window = manager->overlayManager->googleDocsEnableAccessibilityWindow;
    ASSERT_TRUE(window && window->isVisible());
    hideGoogleDocsPromptOnMain(manager);
    // Still visible here because the request has been queued but not yet run.
    EXPECT_TRUE(window->isVisible());
    runtime.runUntilIdle();
    EXPECT_FALSE(window->isVisible());

    window->orderFront(nullptr);
    hideGoogleDocsPromptOnMain(manager);
    // If the queued block owned the manager, this weak pointer would not expire at the reset. The
    // local window pointer keeps the window alive for the last check.
    const std::weak_ptr<CompletionManager> weak = manager;
    manager.reset();
    EXPECT_TRUE(weak.expired()) << "the block holds the manager weakly";
    runtime.runUntilIdle();
    EXPECT_FALSE(window->isVisible()) << "the destruction closes every window on the main queue";
}

}  // namespace
}  // namespace quillet
