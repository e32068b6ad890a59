// The program's callers of the sync, each reaching a real coordinator installed as the
// application installs its own: the accessory menu and the status menu's click task refresh its
// pause reason, the attention detector reads it, and the completion manager's teardown asks it
// for a flushing pump, which uploads what the history wrote.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/overlay_services_wiring.h"
#include "attention/attention_center.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_services.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "statusmenu/status_item.h"
#include "statusmenu/status_menu_actions.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/sync_machines.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/records/sync_payload_test_support.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;

// Each test starts from one simulated machine with active sync, whose coordinator is the installed
// one, so code under test finds it without being handed it. Two tests put the sync manager into a
// quota pause that the coordinator has not noticed, then click through a menu and check that the
// coordinator now reports it. The third writes a record, tears down a completion manager and
// compares dirty marks and cloud records before and after. Work is queued on the simulated
// runtime, so results are read after it has been run until idle.
class SyncCallers : public sim::SimTest {
protected:
    // The order matters: folder and keychain are looked up by the device just added, the machine
    // is built from them before it can make a coordinator, and the coordinator is installed and
    // sync enabled before it starts.
    SyncCallers() {
        mac.name = "mac";
        mac.device = sim.cloud().addDevice("this-mac", std::string(kAccount));
        mac.folder = sim.cloud().folder(mac.device);
        mac.keychain = sim.cloud().simKeychain(mac.device);
        mac.rebuild();
        testing::SyncMachine::CoordinatorOptions options;
        options.onMainQueue = true;
        coordinator = mac.makeCoordinator(options);
        installed.emplace(&CloudSyncCoordinator::install, coordinator);
        mac.settings.syncEnabled->setValue(true);
        coordinator->start();
        runtime.runUntilIdle();
        // An EXPECT, because a fatal ASSERT returns from its function and cannot be used in a
        // constructor.
        EXPECT_TRUE(coordinator->syncManager() && coordinator->syncManager()->state().isActive());
    }
    // Sync is switched off and the queued work drained while the coordinator is still installed
    // and alive; only then does the install scope end and the fixture drop its own reference.
    ~SyncCallers() override {
        mac.settings.syncEnabled->setValue(false);
        runtime.runUntilIdle();
        installed.reset();
        coordinator.reset();
    }

    // A record written now, its mark on the runtime's clock.
    void write(const std::string& id) {
        mac.database->databaseQueue().write([&](Database& db) {
            UserInputRecord record = testing::mailRecord();
            record.id = id;
            record.originDeviceID.reset();
            record.updatedAt = Date::now();
            insertRecord(db, record);
            // Without a WHERE clause this moves every outstanding mark to the present, not just
            // the one for this record.
            db.execute("UPDATE sync_dirty SET changed_at = ?", {Date::now()});
        });
    }
    // A query without a value gives -1, so it cannot pass for an empty queue in a check against 0.
    std::int64_t dirty() {
        return mac.database->databaseQueue().read([](Database& db) {
            return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'")
                .value_or(-1);
        });
    }
    // Counts the whole zone of the account, so a test compares it with an earlier count instead of
    // expecting an absolute number.
    std::size_t cloudRecords() {
        return sim.cloud().withStore([](const sim::SimCloudStore& store) {
            return store.recordCount(kAccount, CKSyncEngineAdapter::kZoneName);
        });
    }
    // The storage fills and the manager pauses in a cycle of its own: the coordinator has not
    // seen it, so only a refresh that reaches it shows the reason.
    void pauseForQuotaUnseen() {
        // The quota drops to zero before the write, so the cycle below has a record to upload and
        // no room for it.
        sim.cloud().faults().setQuota(kAccount, 0);
        write("row-quota");
        const auto manager = coordinator->syncManager();
        (void)testing::runToEnd(runtime, [manager]() -> Task<bool> { return manager->runCycle(false, true); });
        ASSERT_TRUE(manager->state().pauseReason());
        ASSERT_TRUE(std::holds_alternative<SyncPauseReason::QuotaExceeded>(manager->state().pauseReason()->value));
        // The coordinator and the detector must both still be blank here; otherwise the later
        // checks would pass without any refresh.
        ASSERT_FALSE(coordinator->pauseReason());
        ASSERT_FALSE(AttentionCenter::syncStuckIssue());
    }
    bool coordinatorSeesQuota() const {
        return coordinator->pauseReason() &&
               std::holds_alternative<SyncPauseReason::QuotaExceeded>(coordinator->pauseReason()->value);
    }

    static constexpr const char* kAccount = "ada";
    testing::SyncMachine mac;
    std::shared_ptr<SyncCoordinator> coordinator;
    // Optional because the install needs the coordinator, which exists only part way through the
    // constructor.
    std::optional<ScopedInstall<std::shared_ptr<CloudSyncCoordinator>>> installed;
};

TEST_F(SyncCallers, TheAccessoryMenuRefreshesThePauseReasonThroughTheApplicationsWiring) {
    pauseForQuotaUnseen();
    sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
    // The application's services, with a menu state as a completion manager would give.
    OverlayServices services = overlayServices();
    // A default state is enough: the menu needs some state from this service, and no real
    // completion manager runs in this test.
    services.accessoryMenuState = []() -> Task<std::optional<OverlayServices::AccessoryMenuState>> {
        co_return OverlayServices::AccessoryMenuState{};
    };
    const OverlayServices previous = OverlayServices::install(std::move(services));
    const auto overlays = std::make_shared<CompletionOverlayManager>();
    overlays->showAccessoryButton({100, 400, 300, 40}, std::nullopt);
    sim.desktop().activate(sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"}));
    const CGRect frame = overlays->accessoryButtonsWindow->frame();
    // The window frame counts y from the bottom of the screen and the mouse from the top, so y is
    // flipped with the 900-point height set above: a button centred at 420 is clicked at 480.
    sim.desktop().mouse().click({frame.midX(), 900 - frame.midY()}, 0);
    runtime.runUntilIdle();
    EXPECT_TRUE(coordinatorSeesQuota());
    OverlayServices::install(previous);
    runtime.runUntilIdle();
}

TEST_F(SyncCallers, TheStatusMenusClickTaskRefreshesThePauseReasonAndTheAttentionDetectorReadsIt) {
    pauseForQuotaUnseen();
    ModelRepository& repository = ModelRepository::shared();
    const ScopedInstall<ModelRepository::StatusItemHooks> hooks{&ModelRepository::installStatusItemHooks,
                                                                statusItemHooks()};
    // Items already in the bar are hidden before the repository shows its own.
    for (const auto& item : NSStatusBar::system().items()) item->isVisible = false;
    repository.showStatusItem();
    ASSERT_TRUE(repository.statusItem);
    std::vector<std::string> titles;
    // Returning no title closes the menu without choosing an entry, so the refresh cannot come
    // from a chosen menu command.
    sim.modal().onMenu([&](const NSMenu& menu) -> std::optional<std::string> {
        for (const auto& item : menu.items()) titles.push_back(item->title);
        return std::nullopt;
    });
    ASSERT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, NSEventMaskLeftMouseUp));
    runtime.runUntilIdle();
    EXPECT_TRUE(coordinatorSeesQuota());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Sync is paused: your iCloud storage is full…"), titles.end());
    const auto issue = AttentionCenter::syncStuckIssue();
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->kind, AttentionIssue::Kind::syncStuck);
    // The repository is shared and outlives this test, so its status item is hidden and released
    // here.
    repository.statusItem->isVisible = false;
    repository.statusItem.reset();
}

TEST_F(SyncCallers, TheCompletionManagersTeardownFlushesThroughTheCoordinator) {
    const auto collector = TrainingDataCollector::create(mac.database);
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> installedCollector{&TrainingDataCollector::install,
                                                                                   collector};
    runtime.runUntilIdle();
    const std::size_t before = cloudRecords();
    write("row-teardown");
    // One mark proves that the record is still waiting, so a later drop to zero comes after the
    // teardown was requested.
    ASSERT_EQ(dirty(), 1);
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    // The lambda borrows the local manager by reference, which holds because the queue is drained
    // before the test returns.
    CompletionManagerActor::shared().enqueue([&] { manager->tearDown(); });
    runtime.runUntilIdle();
    EXPECT_EQ(dirty(), 0);
    // The cleared mark alone would not prove an upload; the zone must also have grown by exactly
    // this one record.
    EXPECT_EQ(cloudRecords(), before + 1);
}

}  // namespace
}  // namespace quillet
