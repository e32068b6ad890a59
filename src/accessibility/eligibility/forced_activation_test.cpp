// Forced activation's entry and its sticky fields on the simulated desktop: the battery rule
// for the two kinds of caller, fields the evaluation accepts or rejects, signatures that outlive
// their elements, the list's bound and the code editor's editing region.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/focus_tracking_settings.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/cycle_counter.h"
#include "foundation/installed.h"
#include "models/model_repository.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/runtime.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

namespace C = AccessibilityConstants;
using namespace std::chrono_literals;
using Monitor = CompletionAccessibilityMonitor;

// Its class list is not among the composer classes the mail client allows: rejected.
constexpr const char kRestrictedApp[] = "com.readdle.SparkDesktop";
// Its editing region is the second case of a rejected field: the evaluation turns it down, yet a
// forced activation there leaves no sticky entry.
constexpr const char kCodeEditor[] = "com.microsoft.VSCode";

// Each test launches a simulated application, focuses a field in it and drives the monitor through
// the manager that owns it. Calls that change the monitor go through the actor's queue and are
// drained before the test reads anything, so the assertions see settled state. A test that wants
// activations has to start the manager first, since an inactive one ignores the request.
class ForcedActivationTest : public sim::SimTest {
protected:
    ForcedActivationTest() { focusTraceLoggingSetting().reset(); }
    // The queued stop captures this, so the queue is drained here while the members still exist;
    // left pending, it would run against a destroyed manager. The battery setting is shared by the
    // process and outlives the fixture, hence the reset.
    ~ForcedActivationTest() override {
        CompletionManagerActor::shared().enqueue([this] { manager->stop(); });
        runtime.runUntilIdle();
        BatteryPowerManager::Settings::shared().disableAutoActivation->reset();
    }

    // The shared battery manager follows the simulated power source while the body runs, and
    // is left on external power.
    void withBatteryFollowed(const std::function<void()>& body) {
        // A failed ASSERT inside the body returns from the body's own function, not from this one,
        // so the steps after it still restore the power source and stop the battery manager.
        const auto& battery = BatteryPowerManager::shared();
        battery->start();
        body();
        // External power comes back, and the queue is drained, before the stop: the battery
        // manager has to be still following the source to pick the change up. Stopped first, it
        // could keep saying "on battery" to later tests.
        sim.system().setOnBattery(false);
        runtime.runUntilIdle();
        battery->stop();
        ASSERT_FALSE(battery->isOnBattery());
    }

    Monitor& monitor() { return *manager->accessibilityMonitor; }
    // What the monitor's forced activations were, in order.
    std::vector<Monitor::ForcedActivation> forcedActivations() const { return activationLog_->activations(); }

    // Returns after the runtime has gone idle, so work that the body itself queued, on the main
    // queue for instance, has run too. That is also why bodies may capture the test's locals by
    // reference.
    void onActor(std::function<void()> body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    void force(bool userForceActivated) {
        onActor([this, userForceActivated] { monitor().forceActivateInCurrentField(userForceActivated); });
    }

    // Launches a new application at each call and makes it the active one, so in a test that calls
    // this twice the second application is where the next forced activation lands. The identifier
    // doubles as the name.
    sim::SimWindow& windowOf(const std::string& bundleIdentifier) {
        auto& app = sim.desktop().launch({.bundleIdentifier = bundleIdentifier,
                                          .name = bundleIdentifier,
                                          .launchDate = Date{Runtime::current().secondsSince1970() - 60}});
        sim.desktop().activate(app);
        return app.addWindow({.title = "Window", .frame = {0, 30, 1200, 800}});
    }
    // A text area with the page classes, focused in its application.
    sim::SimElement& focusedField(sim::SimWindow& window, const std::vector<std::string>& classes) {
        // With no classes the attribute is left out altogether instead of being set to an empty
        // list. The test of a field without a signature depends on that difference.
        std::map<std::string, CFType> attributes;
        if (!classes.empty()) {
            CFArray list;
            for (const std::string& name : classes) list.push_back(CFType(name));
            attributes[kAXDOMClassListAttribute] = CFType(list);
        }
        // A new element is added at each call, at the same frame and with the same text. Two calls
        // with equal classes therefore give two elements that differ by identity alone, which is
        // how the tests imitate an application replacing its field.
        auto& field = window.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = "x", .attributes = attributes});
        window.app().focus(field);
        return field;
    }

    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    // Declared before the install below, because members are built in order and destroyed in
    // reverse: the log exists when it is installed and is still there when the install is undone.
    const std::shared_ptr<Monitor::ForcedActivationLog> activationLog_ =
        std::make_shared<Monitor::ForcedActivationLog>();
    const ScopedInstall<std::shared_ptr<Monitor::ForcedActivationLog>> activationLogInstalled_{
        &Monitor::installForcedActivationLog, activationLog_};
};

// The count of recorded activations goes 0, 1, 2: the automatic call is dropped while the setting
// is on, the person's call passes, and the automatic call passes once the setting is off.
TEST_F(ForcedActivationTest, OnBatteryWithCompletionsOffOnlyThePersonsRequestActivates) {
    auto& window = windowOf("com.example.notes");
    focusedField(window, {});
    onActor([this] { manager->start(); });
    withBatteryFollowed([&] {
        // The battery manager learns of the change through queued work, so isOnBattery is checked
        // only after the drain. Without that check, a missed power change would make the rest of
        // the test meaningless.
        sim.system().setOnBattery(true);
        runtime.runUntilIdle();
        ASSERT_TRUE(BatteryPowerManager::shared()->isOnBattery());
        BatteryPowerManager::Settings::shared().disableAutoActivation->setValue(true);

        force(false);
        EXPECT_TRUE(forcedActivations().empty()) << "the automatic callers do nothing";
        force(true);
        const auto activations = forcedActivations();
        ASSERT_EQ(activations.size(), 1u);
        EXPECT_TRUE(activations[0].userForceActivated);
        EXPECT_EQ(activations[0].pid, window.app().pid());

        BatteryPowerManager::Settings::shared().disableAutoActivation->setValue(false);
        force(false);
        // The person's activation and this automatic one. Being on battery does not block
        // automatic callers by itself; it takes the setting as well.
        EXPECT_EQ(forcedActivations().size(), 2u) << "on battery with the setting off";
    });
}

// The product installs no log, so activations leave nothing behind however many there are.
TEST_F(ForcedActivationTest, OnlyAnInstalledLogKeepsTheActivations) {
    focusedField(windowOf("com.example.notes"), {});
    onActor([this] { manager->start(); });
    force(true);
    {
        // Replaces the fixture's log with none for this scope. When the scope ends the earlier log
        // is back in place, as the activation after it shows by being recorded.
        const ScopedInstall<std::shared_ptr<Monitor::ForcedActivationLog>> none{&Monitor::installForcedActivationLog,
                                                                                nullptr};
        force(false);
        force(true);
    }
    force(false);
    // Four activations were made, with the flags true, false, true, false. The first and the last
    // were logged, which gives true then false; the count of two is what rules out the middle
    // pair.
    const auto activations = forcedActivations();
    ASSERT_EQ(activations.size(), 2u) << "the two made while no log was installed are nowhere";
    EXPECT_TRUE(activations[0].userForceActivated);
    EXPECT_FALSE(activations[1].userForceActivated);
}

TEST_F(ForcedActivationTest, AnActivationMarksCompletingAndStartsACycleAnInactiveManagerNone) {
    focusedField(windowOf("com.example.notes"), {});
    // Both values are shared by the process, so the test sets the flag to a known state and
    // compares the counter with its value at this point instead of with a fixed number.
    ModelRepository::shared().isCompleting = false;
    const std::uint64_t cycle = Signposts::cycleCounter.load();
    // The manager has not been started yet. The request must leave no trace: no log entry and no
    // new cycle, although a field is focused.
    force(true);
    EXPECT_TRUE(forcedActivations().empty());
    EXPECT_EQ(Signposts::cycleCounter.load(), cycle);

    onActor([this] { manager->start(); });
    force(false);
    EXPECT_EQ(forcedActivations().size(), 1u);
    EXPECT_EQ(Signposts::cycleCounter.load(), cycle + 1);
    EXPECT_TRUE(ModelRepository::shared().isCompleting) << "set on the main queue";
    // Put back because the repository is shared and would carry the flag into the next test.
    ModelRepository::shared().isCompleting = false;
}

// Follows one rejected field through its life: rejected, forced by an automatic caller without
// effect, registered by the person's request, then accepted, also when a new element takes its
// place.
TEST_F(ForcedActivationTest, ARejectedFieldBecomesStickyOnceAndIsAcceptedFromThenOn) {
    auto& window = windowOf(kRestrictedApp);
    auto& field = focusedField(window, {"notes-box", "focused"});
    onActor([this] { manager->start(); });
    const std::int32_t pid = window.app().pid();
    // Establishes that the field is rejected beforehand. Otherwise the acceptance further down
    // would prove nothing about the sticky entry.
    EXPECT_FALSE(monitor().evaluateFocusedField(field.element(), pid));

    force(false);
    EXPECT_TRUE(monitor().stickyForceActivatedFields().empty()) << "only the person's request registers";
    force(true);
    force(true);
    auto sticky = monitor().stickyForceActivatedFields();
    ASSERT_EQ(sticky.size(), 1u) << "the same field twice";
    EXPECT_EQ(sticky[0].element, field.element());
    ASSERT_TRUE(sticky[0].signature);
    // The field's classes were "notes-box" and "focused", and the second is not part of the
    // discriminator. A class that comes and goes with the focus would otherwise give the same
    // field a different signature, and the replacement below, which has just "notes-box", would
    // not match.
    EXPECT_EQ(sticky[0].signature->discriminator, "cls:notes-box");
    EXPECT_TRUE(monitor().evaluateFocusedField(field.element(), pid));

    // The application replaces the field by a new element of the same page classes.
    auto& replacement = focusedField(window, {"notes-box"});
    // The elements must differ, so that the match on the next line can come from the signature and
    // not from the element.
    ASSERT_FALSE(replacement.element() == field.element());
    EXPECT_TRUE(monitor().isStickyField(replacement.element(), std::string(kRestrictedApp)));
    EXPECT_FALSE(monitor().isStickyField(replacement.element(), std::nullopt)) << "no signature without an app";
    force(true);
    EXPECT_EQ(monitor().stickyForceActivatedFields().size(), 1u) << "the same signature";
    EXPECT_TRUE(monitor().evaluateFocusedField(replacement.element(), pid));

    // Same application and role but another class: stickiness covers the field that was forced,
    // not its whole application.
    auto& other = focusedField(window, {"search-box"});
    EXPECT_FALSE(monitor().evaluateFocusedField(other.element(), pid));
}

// Two reasons for leaving the list empty. The notes field needs no entry because the evaluation
// accepts it already, while the editor's region is rejected and still kept out, so a rejection
// alone is not enough to register a field.
TEST_F(ForcedActivationTest, AnAcceptedFieldOrACodeEditorsRegionIsNotRegistered) {
    auto& notes = windowOf("com.example.notes");
    focusedField(notes, {});
    onActor([this] { manager->start(); });
    force(true);
    EXPECT_TRUE(monitor().stickyForceActivatedFields().empty()) << "the evaluation accepts it";

    auto& editor = windowOf(kCodeEditor);
    auto& region = focusedField(editor, {C::kEditorRegionClass});
    EXPECT_FALSE(monitor().evaluateFocusedField(region.element(), editor.app().pid()));
    force(true);
    EXPECT_TRUE(monitor().stickyForceActivatedFields().empty());
    EXPECT_EQ(forcedActivations().size(), 2u) << "both activations proceed";
}

// Without page classes this field yields no discriminator, so the entry holds the element and no
// signature. A twin with the same frame, text and application is then a stranger to it.
TEST_F(ForcedActivationTest, AFieldWithoutASignatureIsRecognisedByItsElementOnly) {
    auto& window = windowOf(kRestrictedApp);
    auto& field = focusedField(window, {});
    onActor([this] { manager->start(); });
    force(true);
    const auto sticky = monitor().stickyForceActivatedFields();
    ASSERT_EQ(sticky.size(), 1u);
    EXPECT_FALSE(sticky[0].signature);
    EXPECT_TRUE(monitor().isStickyField(field.element(), std::string(kRestrictedApp)));
    auto& twin = focusedField(window, {});
    EXPECT_FALSE(monitor().isStickyField(twin.element(), std::string(kRestrictedApp)));
}

// Fields box-0 to box-32 are forced in turn. The last one exceeds the bound of 32, so the oldest
// entry, box-0, is dropped: the front of the list is fields[1] and the back fields[32].
TEST_F(ForcedActivationTest, ThirtyThreeRejectedFieldsKeepTheLastThirtyTwo) {
    auto& window = windowOf(kRestrictedApp);
    onActor([this] { manager->start(); });
    // Holds pointers to elements of the window while more are added to it, so the window has to
    // keep its earlier elements where they are.
    std::vector<sim::SimElement*> fields;
    for (int i = 0; i < 33; ++i) {
        fields.push_back(&focusedField(window, {"box-" + std::to_string(i)}));
        force(true);
    }
    const auto sticky = monitor().stickyForceActivatedFields();
    ASSERT_EQ(sticky.size(), Monitor::kMaximumStickyFields);
    EXPECT_EQ(sticky.front().element, fields[1]->element());
    EXPECT_EQ(sticky.back().element, fields[32]->element());
    // The dropped field is gone by element and by signature alike; the next one shows that just
    // one entry was given up.
    EXPECT_FALSE(monitor().isStickyField(fields[0]->element(), std::string(kRestrictedApp)));
    EXPECT_TRUE(monitor().isStickyField(fields[1]->element(), std::string(kRestrictedApp)));
}

TEST_F(ForcedActivationTest, TheUsersNameJoinsTheFullAndLoginNamesUnlessOneHoldsTheOther) {
    struct Case {
        const char* full;
        const char* user;
        std::optional<std::string> name;
    };
    // "ada" is found in "Ada Lovelace" with case ignored, so the login name adds nothing. "al"
    // does not occur there as consecutive letters, so it is added in brackets. With one name empty
    // the other stands alone, and with both empty there is no name at all, not an empty string.
    const Case cases[] = {
        {"Ada Lovelace", "ada", "Ada Lovelace"},
        {"Ada Lovelace", "al", "Ada Lovelace (al)"},
        {"", "ada", "ada"},
        {"Ada Lovelace", "", "Ada Lovelace"},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        sim.system().setFullUserName(c.full);
        sim.system().setUserName(c.user);
        EXPECT_EQ(Monitor::userFullName(), c.name) << c.full << " / " << c.user;
    }
}

TEST(StickyFieldSignatureTest, EqualSignaturesHashAlikeAndAnAbsentRoleDiffersFromAnEmptyOne) {
    const std::hash<StickyFieldSignature> hash;
    const StickyFieldSignature a{"com.example.app", "AXTextArea", "id:body"};
    EXPECT_EQ(hash(a), hash(StickyFieldSignature{"com.example.app", "AXTextArea", "id:body"}));
    // Each entry differs from the first in one respect, apart from the last: it joins the first
    // one's application and role into a single string, "com.example.appAXTextArea". A hash that
    // merely ran the parts together would give both the same value.
    const std::vector<StickyFieldSignature> distinct = {
        a,
        {"com.example.app", std::nullopt, "id:body"},
        {"com.example.app", "", "id:body"},
        {"com.example.app", "AXTextArea", "id:other"},
        {"com.example.other", "AXTextArea", "id:body"},
        {"com.example.appAXTextArea", std::nullopt, "id:body"},
    };
    // A set drops duplicates, so six distinct signatures must leave six hashes; a single collision
    // makes the sizes differ.
    std::unordered_set<std::size_t> hashes;
    for (const auto& s : distinct) hashes.insert(hash(s));
    EXPECT_EQ(hashes.size(), distinct.size());
}

}  // namespace
}  // namespace quillet
