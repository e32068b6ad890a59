// The Labs pane over the real sync: two simulated machines of one account, each with its own
// history and coordinator, machine A's on the process's shared settings so that the pane's switch
// reaches it. What A's pane lists comes from A's own database after the two machines synced.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/locale.h"
#include "settings/panes/labs_settings_pane.h"
#include "settings/panes/pane_render_test_support.h"
#include "settings/settings_services_test_support.h"
#include "support/sync_machines.h"
#include "support/view_inspector.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/coordinator/sync_coordinator.h"
#include "sync/coordinator/sync_settings.h"
#include "sync/manager/cloud_sync_manager_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::SyncMachine;

class LabsPaneSyncMachines : public testing::SyncManagerFixture {
public:
    LabsPaneSyncMachines() {
        sim.system().setLocale("en_US");
        shared.syncEnabled->reset();
    }
    ~LabsPaneSyncMachines() override {
        host.reset();
        runtime.runUntilIdle();
        shared.syncEnabled->reset();
        runtime.runUntilIdle();
    }

    SyncMachine& add(const std::string& name, const std::string& computerName) {
        return machines.add(name, DeviceFacts{"UUID-" + name, "Mac14,2", computerName, name, name});
    }
    bool shows(const std::string& text) const { return ViewInspector(*host).shows(text); }

    const SyncSettings shared = SyncSettings::shared();
    std::shared_ptr<NSHostingView> host;
};

INSTANTIATE_TEST_SUITE_P(LabsPane, LabsPaneSyncMachines, ::testing::Values(true));

TEST_P(LabsPaneSyncMachines, MachineAListsItselfAndTheOtherMacWithTheirInputCounts) {
    SyncMachine& a = add("A", "Ada’s iMac");
    SyncMachine& b = add("B", "Ada’s MacBook Air");
    insertRows(*a.database, 3);
    insertRows(*b.database, 1'205, 100);

    auto other = b.makeCoordinator();
    b.settings.syncEnabled->setValue(true);
    other->start();
    SyncMachine::CoordinatorOptions onShared;
    onShared.sharedSettings = true;
    auto mine = a.makeCoordinator(onShared);
    mine->start();
    runtime.runUntilIdle();
    const ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> installed{&CloudSyncCoordinator::install, mine};

    host = std::make_shared<NSHostingView>(AnyView(LabsSettingsPane{testing::settingsServices()}));
    host->setFrame(CGRect(0, 0, 640, 900));
    host->update();
    runtime.runUntilIdle();
    EXPECT_FALSE(shows("Sync Now")) << "sync is off on A until its switch";

    ViewInspector(*host).toggle("Sync your writing between your Macs").set(true);
    runtime.runUntilIdle();
    ASSERT_TRUE(shared.syncEnabled->value()) << "the pane's switch wrote the shared setting";
    ASSERT_NE(mine->syncManager(), nullptr) << "A's coordinator followed it";

    // B uploads, A sends its own and takes B's, B takes A's.
    run([&] { return other->syncNow(); });
    ViewInspector(*host).button("Sync Now").tap();
    runtime.runUntilIdle();
    run([&] { return other->syncNow(); });
    runtime.advance(5s);  // the pane's next poll reads the settled state
    runtime.runUntilIdle();

    EXPECT_TRUE(shows("Up to date. Last checked 5 seconds ago."));
    // One line per machine, this Mac first, each with the inputs that machine wrote.
    std::vector<std::string> deviceLines;
    for (const auto* line : ViewInspector(*host).findAll("Text")) {
        if (line->text.starts_with("Ada’s")) deviceLines.push_back(line->text);
    }
    EXPECT_EQ(deviceLines, (std::vector<std::string>{"Ada’s iMac (this Mac) — 3 inputs",
                                                     "Ada’s MacBook Air · last synced 5 seconds ago — 1,205 inputs"}));

    const auto render = testing_support::renderPane(
        sim.desktop(), runtime, AnyView(LabsSettingsPane{testing::settingsServices()}), "labs-active-two-devices");
    ASSERT_TRUE(render.renders.light && render.renders.dark);
    EXPECT_NO_THROW(ViewInspector(*render.host).find("Ada’s iMac (this Mac) — 3 inputs"));

    ViewInspector(*host).toggle("Sync your writing between your Macs").set(false);
    runtime.runUntilIdle();
    EXPECT_EQ(mine->syncManager(), nullptr);
}

}  // namespace
}  // namespace quillet
