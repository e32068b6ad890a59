/*
 * Checks two things against the simulated system: the battery note's redraw when the power source
 * changes, and the write path from a settings binding through a preference observer into the
 * store. The fixture hosts a view, and a ViewInspector then reads or operates what was drawn. The
 * preference tests write to the shared main-app preferences, so they remove their key when done.
 */
#include "settings/panes/battery_override_note.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "history/history_preference_keys.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "preferences/observed_preference.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "settings/kit/settings_rows.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

class PaneBindingsTest : public sim::SimTest {
protected:
    // Updates once before returning, so a first drawing exists when a test starts to inspect it.
    std::shared_ptr<NSHostingView> host(AnyView root) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, 520, 80));
        h->update();
        return h;
    }
    static PreferencesHolder& prefs() { return MainAppPreferences::sharedInstance(); }
};

TEST_F(PaneBindingsTest, TheNoteSaysWhetherBatteryPowerAppliesAndFollowsThePowerSource) {
    sim.system().setOnBattery(false);
    auto manager = BatteryPowerManager::create();
    manager->start();
    // Drained before hosting, so work queued by the manager's start has run before the first
    // drawing.
    runtime.runUntilIdle();
    auto h = host(BatteryOverrideNote{manager, "generates shorter completions"});
    ViewInspector inspector(*h);
    const std::string plugged =
        "On battery power, Quillet generates shorter completions. Manage this in Battery settings.";
    // find throws when nothing matches, so the absence of an exception is the presence check, and
    // the dump shows what was drawn instead.
    EXPECT_NO_THROW(inspector.find(plugged)) << inspector.dump();
    const auto& mains = inspector.find("bolt.batteryblock");
    EXPECT_EQ(mains.style, "secondary");
    EXPECT_EQ(mains.font->size, 11);

    // Unplugged while shown: the manager's announcement redraws the note.
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(
        inspector.find("On battery power, Quillet generates shorter completions \u2014 in effect right now. "
                       "Manage this in Battery settings."))
        << inspector.dump();
    EXPECT_EQ(inspector.find("battery.25").color, *NSColor::system("systemOrange"));
    manager->stop();
}

TEST_F(PaneBindingsTest, ARowSwitchWritesAKeyThatLinksMayNotSet) {
    const auto key = HistoryPreferenceKeys::storeScreenshotImages;
    HistoryPreferenceKeys::registerOutsideInput();
    // Asserted first, because the same check after the write would prove nothing if the key had
    // not been refused to begin with.
    ASSERT_TRUE(OutsidePreferencePolicy::isRefused(key)) << "a link may not set it";
    auto observer = PreferenceObserver<bool>::create(prefs(), key, false);
    const ObservedPreference<bool> setting(observer);
    auto h = host(ToggleSettingRow{"Keep screenshots with the typing history", std::nullopt, setting.projectedValue()});
    ViewInspector(*h).toggle("Keep screenshots with the typing history").set(true);
    // Checked before the queue is drained: both the observer and the store must have the value as
    // soon as the switch is set.
    EXPECT_TRUE(observer->value()) << "readers see it at once";
    EXPECT_EQ(prefs().storedValue<bool>(key), true);
    runtime.runUntilIdle();
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(key)) << "the pane's write changes nothing for links";
    prefs().removeValue(key);
}

TEST_F(PaneBindingsTest, AnEqualValueIsStillWritten) {
    const std::string key = "Settings_kitEqualValueProbe";
    // Clears a value left by an earlier run, which would make the key count as explicitly set
    // before the write.
    prefs().removeValue(key);
    auto observer = PreferenceObserver<bool>::create(prefs(), key, false);
    ASSERT_FALSE(observer->isExplicitlySet());
    // The default and the written value are both false, so only isExplicitlySet and the stored
    // value can tell a real write from one skipped as unchanged.
    observer->binding().setWrappedValue(false);
    EXPECT_TRUE(observer->isExplicitlySet());
    EXPECT_EQ(prefs().storedValue<bool>(key), false) << "the store holds the value written";
    prefs().removeValue(key);
}

}  // namespace
}  // namespace quillet
