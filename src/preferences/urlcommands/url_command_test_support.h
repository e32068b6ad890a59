// The world the URL command tests run in: the manual runtime, the simulated person answering
// alerts, a process recorder, recording stand-ins for the shell, support, sync and analytics,
// and an empty main preference store. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/net/url.h"
#include "platform/sim/sim_modal.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"

namespace quillet::testing {

// SetUp makes this the web host, so the https cases do not depend on the host the build names.
inline constexpr const char kTestWebHost[] = "quillet.example";

// Equality covers the name and every attribute, so a test can compare whole event lists.
struct RecordedEvent {
    std::string name;
    URLCommandEvents::Attributes attributes;
    friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

// Deriving from both bases is what lets the cast in AppDelegateCommands::current() succeed; with
// OtherDelegate it gives null.
class FakeAppDelegate final : public NSApplicationDelegate, public AppDelegateCommands {
public:
    // A call without a pane is recorded as an empty optional, so the size of shownPanes is the
    // number of calls.
    void showSettings(std::optional<PaneIdentifier> pane) override { shownPanes.push_back(pane); }
    void checkForUpdatesInBackground() override { ++updateChecks; }
    void applicationWillTerminate() override { ++willTerminateCount; }

    std::vector<std::optional<PaneIdentifier>> shownPanes;
    int updateChecks = 0;
    int willTerminateCount = 0;
};

// An application delegate of another class.
class OtherDelegate final : public NSApplicationDelegate {};

class FakeSupportRequests final : public SupportRequestService {
public:
    void createRequest(const std::optional<std::string>& body, const std::optional<std::string>& subject,
                       const std::optional<std::string>& threadId) override {
        ++requests;
        // Once a call passes any value this stays false. It starts true, so it says something only
        // when requests is above zero.
        receivedOnlyNones = receivedOnlyNones && !body && !subject && !threadId;
    }
    int requests = 0;
    bool receivedOnlyNones = true;
};

class FakeCloudRestore final : public CloudRestoreService {
public:
    Task<void> restoreFromCloud() override {
        ++restores;
        // The co_return is what makes this body a coroutine and so yields the Task.
        co_return;
    }
    int restores = 0;
};

class URLCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown, because a run that ended early may have left values
        // in the persistent domain.
        clearMainStore();
        URLCommand::setWebHostForTesting(kTestWebHost);
        // The old sink is kept for TearDown to reinstall, since the new one captures this and must
        // not outlive the fixture.
        previousSink_ =
            URLCommandEvents::install([this](std::string_view name, const URLCommandEvents::Attributes& attributes) {
                // Each event adds one entry to events and one to alertsAtEvent, so equal indexes
                // belong together as long as both lists are cleared together. A 0 in alertsAtEvent
                // means that the event was logged before any alert was presented.
                events.push_back({std::string(name), attributes});
                // What the person had been asked by the time the event went out.
                alertsAtEvent.push_back(modal.presented().size());
            });
        SupportRequestService::install(support);
        CloudRestoreService::install(restore);
        NSApplication::shared().setDelegate(delegate);
        previousTermination_ = NSApplication::shared().setTerminationHandler([this] { ++terminations; });
    }

    void TearDown() override {
        // Everything SetUp installed process-wide is undone while the members still exist: the
        // termination handler and the sink go back to their previous values, the other slots are
        // emptied.
        NSApplication::shared().setTerminationHandler(std::move(previousTermination_));
        NSApplication::shared().setDelegate(nullptr);
        CloudRestoreService::install(nullptr);
        SupportRequestService::install(nullptr);
        URLCommandEvents::install(std::move(previousSink_));
        URLCommand::installSetOverrideHandler(nullptr);
        URLCommand::setWebHostForTesting(std::nullopt);
        clearMainStore();
    }

    static void clearMainStore() {
        UserDefaults::standard().removePersistentDomainForName(MainAppPreferences::domainName());
    }
    static const PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }

    static URL url(std::string_view text) {
        // EXPECT_TRUE records the failure but does not stop the function, so an unparsable text
        // still needs some URL to return.
        auto parsed = URL::string(text);
        EXPECT_TRUE(parsed.has_value()) << text;
        return parsed ? *parsed : *URL::string("invalid:");
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        return names;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ManualRuntime runtime;
    sim::SimModal modal;
    sim::SimProcessLauncher launcher;
    // The fixture shares ownership of the fakes with the places they are installed in, so a test
    // can read their counters after a command ran.
    std::shared_ptr<FakeAppDelegate> delegate = std::make_shared<FakeAppDelegate>();
    std::shared_ptr<FakeSupportRequests> support = std::make_shared<FakeSupportRequests>();
    std::shared_ptr<FakeCloudRestore> restore = std::make_shared<FakeCloudRestore>();
    std::vector<RecordedEvent> events;
    std::vector<std::size_t> alertsAtEvent;
    int terminations = 0;

private:
    URLCommandEvents::Sink previousSink_;
    NSApplication::TerminationHandler previousTermination_;
};

}  // namespace quillet::testing
