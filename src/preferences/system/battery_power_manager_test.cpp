/*
 * Drives the manager against a simulated power source and a scripted set of owners, and checks
 * what it asks of them. Most of the tests follow one path: change the power or a setting, run the
 * runtime until idle so that the queued re-evaluation and its follow-up job finish, then compare
 * the counters and recorded calls. The queries need no such run after a setting changes, because
 * they read the setting when called. The settings are the process-wide ones that create() uses by
 * default, so values written here reach the manager under test.
 */
#include "preferences/system/battery_power_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_test.h"
#include "platform/system/power_sources.h"

namespace quillet {
namespace {

using Status = std::vector<std::string>;

// What the manager asked of the model repository and the completion manager, scripted by
// the test. The completion manager's calls are recorded as "suspend battery" and "restart".
struct FakeOwners {
    // The defaults describe a completion manager already built for the selected model at the
    // maximum length, so a re-evaluation resets nothing until a test changes one side.
    BatteryPowerManager::ModelChoice model{"model-a", true};
    std::optional<std::string> lastName = "model-a";
    std::optional<std::int64_t> lastLength = 4;
    std::int64_t maxLength = 4;
    bool hasManager = true;
    bool forced = false;

    int reevaluations = 0;  // the re-evaluation asks for the selected model first
    int resets = 0;
    std::vector<std::string> managerCalls;

    // The closures share ownership of the fake, so a manager can still call them after the fixture
    // has moved on to new owners. The pointer is passed in because the struct cannot obtain it
    // from itself.
    BatteryPowerManager::Hooks hooks(const std::shared_ptr<FakeOwners>& self) {
        BatteryPowerManager::Hooks h;
        h.selectedModel = [self] {
            ++self->reevaluations;
            return self->model;
        };
        h.lastInstantiatedModelName = [self] { return self->lastName; };
        h.lastInstantiatedCompletionLength = [self] { return self->lastLength; };
        h.resetCompletionManager = [self] { ++self->resets; };
        h.withCompletionManager = [self](std::function<void(const BatteryPowerManager::CompletionManagerCalls&)> body) {
            if (!self->hasManager) return;
            // The body runs at once instead of hopping to an actor, so its calls are recorded by
            // the time the runtime is idle. The order of the three functions must match the fields
            // of CompletionManagerCalls.
            body({[self] { return self->forced; }, [self] { self->managerCalls.push_back("suspend battery"); },
                  [self] { self->managerCalls.push_back("restart"); }});
        };
        h.maxCompletionLength = [self] { return self->maxLength; };
        return h;
    }
};

class BatteryPowerManagerTest : public sim::SimTest {
protected:
    // Each call starts a new announcement count and replaces the earlier subscription, so a test
    // that loops counts from zero in every round.
    std::shared_ptr<BatteryPowerManager> startedManager() {
        auto manager = BatteryPowerManager::create(owners->hooks(owners));
        announcements = std::make_shared<int>(0);
        // Subscribed before the start, so an announcement made by start() itself would be counted
        // too.
        subscription = manager->objectWillChange().sink([count = announcements] { ++*count; });
        manager->start();
        return manager;
    }
    const BatteryPowerManager::Settings& settings() { return BatteryPowerManager::Settings::shared(); }

    std::shared_ptr<FakeOwners> owners = std::make_shared<FakeOwners>();
    std::shared_ptr<int> announcements;
    AnyCancellable subscription;
};

TEST(BatteryPowerManagerClampTest, TheLadderOnAndOffBattery) {
    struct Case {
        std::int64_t v;
        std::int64_t onBatteryShorter;
    };
    // The cases sit on both sides of the rungs: 4 falls to 2 but 5 only to 4, 16 lies above the
    // ladder and still ends at the cap, and 0 and 1 are below the foot and must not be raised to
    // 2.
    for (const Case c : {Case{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 4}, {7, 4}, {15, 4}, {16, 4}, {0, 0}}) {
        EXPECT_EQ(BatteryPowerManager::clampedValue(c.v, true, true), c.onBatteryShorter) << c.v;
        EXPECT_EQ(BatteryPowerManager::clampedValue(c.v, true, false), c.v) << c.v;
        EXPECT_EQ(BatteryPowerManager::clampedValue(c.v, false, true), c.v) << c.v;
        EXPECT_EQ(BatteryPowerManager::clampedValue(c.v, false, false), c.v) << c.v;
    }
}

TEST_F(BatteryPowerManagerTest, TheClampedValueFollowsThePowerSourceTheSettingAndTheMaximumLength) {
    const auto manager = startedManager();
    settings().shorterCompletions->setValue(true);
    for (const std::int64_t v : {1, 2, 3, 4, 5, 7, 15}) {
        // No notice follows a change of the maximum; the manager sees it because it asks the hook
        // on each call.
        owners->maxLength = v;
        sim.system().setOnBattery(false);
        runtime.runUntilIdle();
        EXPECT_EQ(manager->batteryClampedValue(), v);
        sim.system().setOnBattery(true);
        runtime.runUntilIdle();
        EXPECT_EQ(manager->batteryClampedValue(), BatteryPowerManager::clampedValue(v, true, true)) << v;
    }
    settings().shorterCompletions->setValue(false);
    owners->maxLength = 15;
    // The last round left the machine on battery, so it is the setting alone that lets 15 through
    // here.
    EXPECT_EQ(manager->batteryClampedValue(), 15);
}

TEST_F(BatteryPowerManagerTest, TheBatteryModelStandsInOnlyOnBattery) {
    const auto manager = startedManager();
    EXPECT_FALSE(manager->batteryModelOverride());
    settings().batteryModel->setValue("gemma-3-1b-pt.i1-Q5_K_M");
    EXPECT_FALSE(manager->batteryModelOverride()) << "on external power";
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_EQ(manager->batteryModelOverride(), "gemma-3-1b-pt.i1-Q5_K_M");
    settings().batteryModel->setValue(std::nullopt);
    // Clearing the setting takes effect without running the runtime, since the override is read on
    // each call.
    EXPECT_FALSE(manager->batteryModelOverride());
}

TEST_F(BatteryPowerManagerTest, UnpluggingAndPluggingInSuspendAndRestartTheFocusTracking) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "completions forced on" : "not forced");
        // Fresh owners keep the calls and counts of the first round out of the second.
        owners = std::make_shared<FakeOwners>();
        owners->forced = forced;
        // Written while no manager observes it, so the only re-evaluations counted below come from
        // the power source.
        settings().disableAutoActivation->setValue(true);
        const auto manager = startedManager();
        runtime.runUntilIdle();
        EXPECT_EQ(owners->reevaluations, 0) << "a setting written before the start";

        sim.system().setOnBattery(true);
        runtime.runUntilIdle();
        EXPECT_EQ(*announcements, 1);
        EXPECT_EQ(owners->reevaluations, 1);
        EXPECT_TRUE(manager->isOnBattery());
        EXPECT_TRUE(manager->isAutoActivationDisabled());
        EXPECT_EQ(owners->managerCalls, forced ? Status{} : Status{"suspend battery"});

        sim.system().setOnBattery(false);
        runtime.runUntilIdle();
        EXPECT_EQ(*announcements, 2);
        EXPECT_EQ(owners->reevaluations, 2);
        EXPECT_FALSE(manager->isAutoActivationDisabled());
        // The restart is asked for even when forcing skipped the suspension, because it depends
        // only on the flag turning false.
        EXPECT_EQ(owners->managerCalls, forced ? Status{"restart"} : (Status{"suspend battery", "restart"}));
        // Stopping drops the observers first, so the reset below starts no re-evaluation.
        manager->stop();
        settings().disableAutoActivation->reset();
    }
}

TEST_F(BatteryPowerManagerTest, ANoticeWithoutAChangeOfPowerSourceDoesNothing) {
    const auto manager = startedManager();
    sim.system().power().setBattery({.currentCapacity = 60, .isCharging = true});
    // The flag is compared with its old value before anything is sent, so a notice about charge
    // alone ends there.
    sim.system().power().notify();
    runtime.runUntilIdle();
    EXPECT_EQ(*announcements, 0);
    EXPECT_EQ(owners->reevaluations, 0);

    sim.system().setOnBattery(true);
    sim.system().power().setBattery({.currentCapacity = 59, .isCharging = false});
    runtime.runUntilIdle();
    EXPECT_EQ(*announcements, 1) << "the charge notice after the unplug changes nothing more";
    EXPECT_EQ(owners->reevaluations, 1);
}

TEST_F(BatteryPowerManagerTest, ShorterCompletionsOnBatteryRebuildTheManagerForTheNewLength) {
    // Both lengths are 7, so going on battery without shorter completions still yields 7 and finds
    // no difference.
    owners->maxLength = 7;
    owners->lastLength = 7;
    const auto manager = startedManager();
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_EQ(owners->resets, 0) << "same model, same length";

    settings().shorterCompletions->setValue(true);
    runtime.runUntilIdle();
    EXPECT_EQ(owners->reevaluations, 2);
    // The rule turns 7 into 4, which differs from the recorded 7. The fake never updates its
    // record, so later re-evaluations keep finding a difference.
    EXPECT_EQ(owners->resets, 1) << "the length is 4 now";
    EXPECT_EQ(*announcements, 1) << "a setting is no change of power source";

    // Not downloaded: the manager stays.
    owners->model = {"model-b", false};
    // The write serves only to trigger a re-evaluation; the fake reports its own model whatever
    // the setting holds.
    settings().batteryModel->setValue("model-b");
    runtime.runUntilIdle();
    EXPECT_EQ(owners->resets, 1);
    // Another downloaded model: rebuilt, also with an unrecorded length.
    owners->model = {"model-b", true};
    // The name still differs as well, so the reset does not rest on the empty length alone.
    owners->lastLength.reset();
    settings().batteryModel->setValue("model-c");
    runtime.runUntilIdle();
    EXPECT_EQ(owners->resets, 2);
    settings().shorterCompletions->reset();
    settings().batteryModel->reset();
}

TEST_F(BatteryPowerManagerTest, WithoutABatteryTheSettingsHaveNoEffect) {
    sim.system().power().removeBattery();
    EXPECT_FALSE(BatteryPowerManager::isOnBatteryPower());
    // The simulation refuses this state, so the rest of the test stays on external power.
    EXPECT_THROW(sim.system().setOnBattery(true), std::logic_error);
    const auto manager = startedManager();
    settings().shorterCompletions->setValue(true);
    settings().disableAutoActivation->setValue(true);
    settings().batteryModel->setValue("model-b");
    runtime.runUntilIdle();
    owners->maxLength = 15;
    EXPECT_EQ(manager->batteryClampedValue(), 15);
    EXPECT_FALSE(manager->isAutoActivationDisabled());
    EXPECT_FALSE(manager->batteryModelOverride());
    // The setting changes do cause re-evaluations, but automatic activation counts as disabled
    // only on battery, so the flag never flips.
    EXPECT_TRUE(owners->managerCalls.empty());
    settings().shorterCompletions->reset();
    settings().disableAutoActivation->reset();
    settings().batteryModel->reset();
}

TEST_F(BatteryPowerManagerTest, NoInformationCountsAsExternalPower) {
    sim.system().setOnBattery(true);
    EXPECT_TRUE(BatteryPowerManager::isOnBatteryPower());
    sim.system().power().setInformationUnavailable(true);
    // The simulated machine is still on battery; only the means of finding out is gone.
    EXPECT_FALSE(BatteryPowerManager::isOnBatteryPower());
}

TEST_F(BatteryPowerManagerTest, WithoutARunLoopSourceTheStateStaysButTheSettingsStillCount) {
    sim.system().power().refuseNotifications(true);
    // Set before the manager exists, so the direct reading catches it without a notice.
    sim.system().setOnBattery(true);
    const auto manager = startedManager();
    EXPECT_TRUE(manager->isOnBattery()) << "read at the start";
    sim.system().setOnBattery(false);
    runtime.runUntilIdle();
    EXPECT_TRUE(manager->isOnBattery()) << "no notices arrive";
    EXPECT_EQ(*announcements, 0);

    settings().disableAutoActivation->setValue(true);
    runtime.runUntilIdle();
    EXPECT_EQ(owners->reevaluations, 1);
    // The flag still says battery although the machine is plugged in, so the setting alone flips
    // the state and suspends.
    EXPECT_EQ(owners->managerCalls, Status{"suspend battery"});
    settings().disableAutoActivation->reset();
}

TEST_F(BatteryPowerManagerTest, AtLaunchOnBatteryWithAutoActivationOffNothingIsSuspendedUntilItChanges) {
    sim.system().setOnBattery(true);
    settings().disableAutoActivation->setValue(true);
    const auto manager = startedManager();
    runtime.runUntilIdle();
    EXPECT_TRUE(manager->isAutoActivationDisabled());
    // start() took the disabled state as its baseline, leaving no difference to act on.
    EXPECT_TRUE(owners->managerCalls.empty());
    settings().disableAutoActivation->setValue(false);
    runtime.runUntilIdle();
    // A restart without an earlier suspension: the change from disabled to enabled is enough.
    EXPECT_EQ(owners->managerCalls, Status{"restart"});
    settings().disableAutoActivation->reset();
}

TEST_F(BatteryPowerManagerTest, UnsetHooksChangeNoModelSuspendNothingAndGiveLengthFour) {
    // Created directly, because startedManager() would fill in the hooks.
    auto manager = BatteryPowerManager::create();
    manager->start();
    settings().shorterCompletions->setValue(true);
    settings().disableAutoActivation->setValue(true);
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(manager->isAutoActivationDisabled());
    // The default maximum of 4 is clamped like any other, and the rung below it is 2.
    EXPECT_EQ(manager->batteryClampedValue(), 2);
    sim.system().setOnBattery(false);
    runtime.runUntilIdle();
    EXPECT_EQ(manager->batteryClampedValue(), 4);
    settings().shorterCompletions->reset();
    settings().disableAutoActivation->reset();
}

TEST_F(BatteryPowerManagerTest, StartTwiceIsOnceAndStopEndsTheFollowing) {
    auto manager = startedManager();
    // The second call returns before registering anything, so the run-loop source and the
    // observers exist once.
    manager->start();
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_EQ(*announcements, 1);

    manager->stop();
    EXPECT_FALSE(sim.system().power().hasNotificationSources());
    sim.system().setOnBattery(false);
    settings().shorterCompletions->setValue(true);
    runtime.runUntilIdle();
    EXPECT_EQ(*announcements, 1);
    // Neither the power change nor the setting written after stop() reached the manager; the one
    // re-evaluation is from the first unplugging.
    EXPECT_EQ(owners->reevaluations, 1);

    // A new start reads the power source afresh.
    manager->start();
    // The flag still said battery from before the stop, as no notice corrected it; start() reads
    // the source itself.
    EXPECT_FALSE(manager->isOnBattery());
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_EQ(*announcements, 2);
    manager->stop();
    settings().shorterCompletions->reset();
}

TEST_F(BatteryPowerManagerTest, ANoticeAfterTheManagerIsGoneDoesNothing) {
    auto manager = startedManager();
    const std::weak_ptr<BatteryPowerManager> weak = manager;
    manager.reset();
    subscription = AnyCancellable();
    // The manager can go without a stop() because the run-loop context and the setting closures
    // hold it only weakly.
    EXPECT_TRUE(weak.expired());
    sim.system().setOnBattery(true);
    settings().shorterCompletions->setValue(true);
    runtime.runUntilIdle();
    // The fixture still owns the fake, so a late call would show up in this count.
    EXPECT_EQ(owners->reevaluations, 0);
    settings().shorterCompletions->reset();
}

}  // namespace
}  // namespace quillet
