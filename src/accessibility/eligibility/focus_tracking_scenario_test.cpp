// The focus tracking as a new user meets it: a browser and a mail client are launched and
// switched between, fields get the focus, the first edit starts completions, and running on
// battery with completions off there detaches the tracking until the adapter is back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/focus_tracking_settings.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "platform/concurrency/runtime.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Monitor = CompletionAccessibilityMonitor;
using Reason = Monitor::MonitoringSuspensionReason;

// Runs a completion manager and its monitor on the simulated desktop and clock. The tests queue
// work on the manager's actor and then run the runtime until idle before they look at the monitor.
class FocusTrackingScenarioTest : public sim::SimTest {
protected:
    // With polling-only tracking switched on, startMonitoring returns before it attaches to an
    // application, and an interval that is not positive starts no polling task. The scenario
    // expects both an attachment and a task.
    FocusTrackingScenarioTest() {
        pollingOnlyFocusTrackingSetting().reset();
        focusedElementPollingIntervalSetting().reset();
    }
    // The battery manager and its setting are shared, so they are put back for later tests. The
    // queued stop captures this fixture and must run before the members are destroyed, hence the
    // final run until idle.
    ~FocusTrackingScenarioTest() override {
        BatteryPowerManager::shared()->stop();
        BatteryPowerManager::Settings::shared().disableAutoActivation->reset();
        CompletionManagerActor::shared().enqueue([this] { manager->stop(); });
        runtime.runUntilIdle();
    }

    // Launched a minute ago, with one window.
    sim::SimWindow& launch(const std::string& bundleIdentifier, const std::string& title) {
        // After an activation the monitor waits for the launch settle time less the application's
        // age. With an age of 60 seconds nothing is left to wait for as long as the settle time is
        // under a minute.
        auto& app = desktop().launch({.bundleIdentifier = bundleIdentifier,
                                      .name = title,
                                      .launchDate = Date{Runtime::current().secondsSince1970() - 60}});
        return app.addWindow({.title = title, .frame = {0, 30, 1200, 800}});
    }
    sim::SimDesktop& desktop() { return sim.desktop(); }
    Monitor& monitor() { return *manager->accessibilityMonitor; }
    // What the monitor's forced activations were, in order.
    std::vector<Monitor::ForcedActivation> forcedActivations() const { return activationLog_->activations(); }
    // True only when the monitor holds exactly this element as the field whose first edit it waits
    // for; holding no field gives false.
    bool isWaiting(const sim::SimElement& element) {
        const auto held = monitor().currentlyObservedTextFieldForStarting();
        return held && *held == element.element();
    }

    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    const std::shared_ptr<Monitor::ForcedActivationLog> activationLog_ =
        std::make_shared<Monitor::ForcedActivationLog>();
    // Members are initialised in the order of their declaration and destroyed in reverse, so the
    // log exists before it is installed and outlives the installation.
    const ScopedInstall<std::shared_ptr<Monitor::ForcedActivationLog>> activationLogInstalled_{
        &Monitor::installForcedActivationLog, activationLog_};
};

// The stages build on each other: each one starts from the focus, the frontmost application and
// the attachment the one before it left behind.
TEST_F(FocusTrackingScenarioTest, ANewUserSwitchesBetweenABrowserAndMailAndTypes) {
    auto& browser = launch("com.apple.Safari", "Safari");
    auto& page = browser.addWebArea("https://www.example.com/contact");
    auto& search = page.addSearchField({.frame = CGRect{0, 60, 300, 22}, .text = "hello"});
    auto& message = page.addTextArea({.frame = CGRect{0, 200, 800, 300}, .text = "Dear team, I would like"});
    auto& mailWindow = launch("com.apple.mail", "New Message");
    auto& subject = mailWindow.addTextField({.frame = CGRect{0, 60, 800, 22}, .text = "Hello"});
    auto& body = mailWindow.addTextArea({.frame = CGRect{0, 120, 800, 500}, .text = "Hi Ann, thanks for the"});
    sim::SimApp& safari = browser.app();
    sim::SimApp& mail = mailWindow.app();
    // Each application has its focused field before it comes to the front, so attaching finds
    // something to evaluate. Safari is activated last and is therefore frontmost at the start.
    safari.focus(search);
    mail.focus(body);
    desktop().activate(safari);

    // The battery handling reaches this manager on its actor.
    BatteryPowerManager::Hooks hooks;
    hooks.withCompletionManager = [this](std::function<void(const BatteryPowerManager::CompletionManagerCalls&)> f) {
        CompletionManagerActor::shared().enqueue([this, f = std::move(f)] {
            f({.userForceActivatedCompletions = [this] { return manager->userForceActivatedCompletions; },
               .suspendMonitoringForBattery = [this] { monitor().suspend(Reason::battery); },
               .restartMonitoringFrontmostApplication = [this] { manager->restartMonitoringFrontmostApplication(); }});
        });
    };
    const ScopedInstall installed(&BatteryPowerManager::installHooks, hooks);
    BatteryPowerManager::shared()->start();
    // Switched on while nothing has been unplugged yet, so the later change of the power source
    // alone has to bring about the suspension.
    BatteryPowerManager::Settings::shared().disableAutoActivation->setValue(true);
    runtime.runUntilIdle();

    CompletionManagerActor::shared().enqueue([this] { manager->start(); });
    runtime.runUntilIdle();
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), safari.pid()) << "attached to the frontmost";
    EXPECT_FALSE(monitor().currentlyObservedTextFieldForStarting()) << "a search field is not judged eligible";

    safari.focus(message);
    runtime.runUntilIdle();
    EXPECT_TRUE(isWaiting(message));

    // The switch has to drop Safari's waiting field and pick up the mail body, which already had
    // the focus and so sends no focus change of its own.
    desktop().activate(mail);
    runtime.runUntilIdle();
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), mail.pid());
    EXPECT_TRUE(isWaiting(body));
    mail.focus(subject);
    runtime.runUntilIdle();
    EXPECT_FALSE(monitor().currentlyObservedTextFieldForStarting()) << "a mail text field is not judged eligible";
    mail.focus(body);
    runtime.runUntilIdle();
    // The edit below starts completions only if the body is being waited on, so going on without
    // it would make no sense.
    ASSERT_TRUE(isWaiting(body));

    body.text()->type(" ");
    runtime.runUntilIdle();
    // The simulated time of the edit is kept, so the activation can be expected exactly one settle
    // time later. The 50 ms that follow leave room for it, and for a second activation that should
    // not come.
    const Clock::time_point edit = runtime.now();
    runtime.advance(50ms);
    const auto activations = forcedActivations();
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0].at, edit + Monitor::kWaitingFieldSettleTime);

    // Unplugged, with completions off on battery: detached and no longer polling.
    sim.system().power().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_EQ(monitor().suspensionReasons(), std::set<Reason>{Reason::battery});
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    EXPECT_FALSE(monitor().applicationObserverForFocusedUIElement());
    EXPECT_FALSE(monitor().hasPollingTask());
    // A successful attach clears the suspension reasons, so this checks that merely bringing
    // another application to the front does not undo the battery suspension.
    desktop().activate(safari);
    runtime.advance(5s);
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication()) << "completions are off on battery";

    // Plugged in: attached to the frontmost application again, polling again.
    sim.system().power().setOnBattery(false);
    runtime.runUntilIdle();
    EXPECT_TRUE(monitor().suspensionReasons().empty());
    // Coming back to the adapter must restart the monitoring once. Safari is frontmost since the
    // switch on battery and its message field kept the focus, so both are found again without
    // another event.
    EXPECT_EQ(manager->restartCount(), 1);
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), safari.pid());
    EXPECT_TRUE(monitor().hasPollingTask());
    EXPECT_TRUE(isWaiting(message));
}

}  // namespace
}  // namespace quillet
