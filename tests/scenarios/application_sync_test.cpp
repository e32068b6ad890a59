// The application on the simulated desktop with this machine syncing through a real coordinator:
// the status menu shows the sync item while the cloud storage is full, and drops it once the
// storage is freed and a pump has run. The menu with the item is rendered for a person to look
// at (build/renders/sync/status-menu-quota-light.png and -dark.png).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/application.h"
#include "foundation/installed.h"
#include "models/model_repository.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_server.h"
#include "settings/settings_window_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/sync_machines.h"
#include "support/test_env.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/records/sync_payload_test_support.h"

namespace quillet {
namespace {

constexpr const char* kSyncItem = "Sync is paused: your iCloud storage is full";

class ApplicationSyncScenario : public ::testing::Test {
protected:
    // Opens the status menu, renders it (when named) and gives the titles it shows.
    static std::string openStatusMenu(sim::SimPlatform& sim, ManualRuntime& runtime, bool dark,
                                      const std::optional<std::string>& render) {
        ModelRepository& repository = ModelRepository::shared();
        EXPECT_TRUE(repository.statusItem);
        if (!repository.statusItem) return {};
        std::optional<CGImage> open;
        sim.modal().onMenu([&](const NSMenu&) -> std::optional<std::string> {
            sim.desktop().setDarkMode(dark);
            const auto screen = sim.desktop().windowServer().renderScreen(0);
            EXPECT_TRUE(screen);
            if (!screen) return std::nullopt;
            const CGFloat width = static_cast<CGFloat>(screen->width());
            open = screen->cropping(CGRect(width - 520 * 2, 0, 520 * 2, 330 * 2));
            return std::nullopt;
        });
        EXPECT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, NSEventMaskLeftMouseUp));
        runtime.runUntilIdle();
        EXPECT_TRUE(open);
        if (!open) return {};
        if (render) {
            EXPECT_TRUE(open->writePNG(testing::renderPath("sync", *render + (dark ? "-dark" : "-light"))));
        }
        std::string shown;
        for (const auto& annotation : open->textAnnotations()) shown += annotation.string + "\n";
        return shown;
    }

    ManualRuntime runtime;
    const ScopedInstall<std::shared_ptr<OnboardingWindowControllerV2::PageSource>> noFirstRunPages{
        &OnboardingWindowControllerV2::installPageSource,
        std::make_shared<OnboardingWindowControllerV2::PageSource>([] { return OnboardingPages{}; })};
};

TEST_F(ApplicationSyncScenario, TheStatusMenuShowsTheSyncItemWhileTheStorageIsFullAndDropsItOnceFreed) {
    sim::SimPlatform sim;
    sim::SimCloudService& cloud = sim.cloud();
    // The simulated desktop answers the menus, as it does every modal presentation.
    Application::Options answered;
    answered.modalPresenter = ModalPresenter::installed();
    Application application(runtime, answered);
    const int status = application.runScript([&] {
        // This machine in the simulated cloud, its coordinator on the main queue as the
        // application's own, installed in its place.
        testing::SyncMachine mac;
        mac.name = "mac";
        mac.device = cloud.addDevice("this-mac", std::string("ada"));
        mac.folder = cloud.folder(mac.device);
        mac.keychain = cloud.simKeychain(mac.device);
        mac.rebuild();
        testing::SyncMachine::CoordinatorOptions options;
        options.onMainQueue = true;
        const auto coordinator = mac.makeCoordinator(options);
        const ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> installed{&CloudSyncCoordinator::install,
                                                                             coordinator};
        mac.settings.syncEnabled->setValue(true);
        coordinator->start();
        runtime.runUntilIdle();
        EXPECT_TRUE(coordinator->syncManager() && coordinator->syncManager()->state().isActive());

        // A new record meets a full storage.
        cloud.faults().setQuota("ada", 0);
        mac.database->databaseQueue().write([](Database& db) {
            UserInputRecord record = testing::mailRecord();
            record.id = "row-quota";
            record.originDeviceID.reset();
            record.updatedAt = Date::now();
            insertRecord(db, record);
            // The trigger stamps its mark with the database's clock; the run's is the runtime's.
            db.execute("UPDATE sync_dirty SET changed_at = ?", {Date::now()});
        });
        coordinator->requestPump(true);
        runtime.runUntilIdle();
        EXPECT_TRUE(coordinator->visiblePauseReason() &&
                    std::holds_alternative<SyncPauseReason::QuotaExceeded>(coordinator->visiblePauseReason()->value));
        for (const bool dark : {false, true}) {
            const std::string shown = openStatusMenu(sim, runtime, dark, std::string("status-menu-quota"));
            EXPECT_NE(shown.find(kSyncItem), std::string::npos) << shown;
            EXPECT_NE(shown.find("Quit Quillet"), std::string::npos) << shown;
        }

        // Freed: the item stays until a pump has run, then goes.
        cloud.faults().setQuota("ada", 1'000'000'000);
        EXPECT_NE(openStatusMenu(sim, runtime, false, std::nullopt).find(kSyncItem), std::string::npos);
        coordinator->requestPump(true);
        runtime.runUntilIdle();
        EXPECT_FALSE(coordinator->visiblePauseReason());
        const std::string after = openStatusMenu(sim, runtime, false, std::nullopt);
        EXPECT_EQ(after.find(kSyncItem), std::string::npos) << after;
        EXPECT_NE(after.find("Quit Quillet"), std::string::npos) << after;
        EXPECT_EQ(mac.database->databaseQueue().read([](Database& db) {
            return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'")
                .value_or(-1);
        }),
                  0);

        mac.settings.syncEnabled->setValue(false);
        runtime.runUntilIdle();
        SettingsWindowManager::shared().close();
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quillet
