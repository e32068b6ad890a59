// The fixture of the panes that show models: the shared repository over a folder of the test's
// own, the shared battery manager following the simulated power source, and everything the
// panes change put back afterwards. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "support/test_env.h"
#include "support/view_inspector.h"

namespace quillet::testing {

// A download that runs as long as the test holds it, at the share the test sets.
struct HeldDownload final : ModelDownloadTask {
    double fraction = 0;
    double fractionCompleted() const override { return fraction; }
};

class ModelPaneTest : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(folder.path());
        resetBatterySettings();
        BatteryPowerManager::shared()->start();
        runtime.runUntilIdle();
    }
    void TearDown() override {
        BatteryPowerManager::shared()->stop();
        resetBatterySettings();
        ModelRepository::installCompletionManagerMaker(nullptr);
        repository.setModelsDirectoryPath(folder.path() / "none");
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        ModelRepository::setStoredSelectedModel(std::nullopt);
        repository.forgetAvailableModels();
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
        repository.downloadTask.reset();
        repository.lastDownloadErrorMessage.reset();
        repository.lastDownloadErrorModelIdentifier.reset();
        runtime.runUntilIdle();
    }
    static void resetBatterySettings() {
        const auto& settings = BatteryPowerManager::Settings::shared();
        settings.batteryModel->setValue(std::nullopt);
        settings.disableAutoActivation->reset();
        settings.shorterCompletions->reset();
    }
    void place(const ModelSpec& m, const std::string& contents = "gguf") const {
        std::ofstream(m.filePath()) << contents;
    }
    std::shared_ptr<NSHostingView> host(AnyView root, CGFloat height = 1400) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, 640, height));
        h->update();
        runtime.runUntilIdle();
        return h;
    }
    void becomeActive() {
        NSNotificationCenter::defaultCenter().post(NSApplicationDidBecomeActiveNotification);
        runtime.runUntilIdle();
    }
    // A download started elsewhere: the repository announces it, then holds it.
    std::shared_ptr<HeldDownload> startHeldDownload(double fraction) {
        auto task = std::make_shared<HeldDownload>();
        task->fraction = fraction;
        repository.objectWillChange().send();
        repository.downloadTask = task;
        runtime.runUntilIdle();
        return task;
    }
    void endHeldDownload() {
        repository.objectWillChange().send();
        repository.downloadTask.reset();
        runtime.runUntilIdle();
    }
    static bool showsTextStarting(const ViewInspector& inspector, const std::string& start) {
        for (const auto* r : inspector.findAll("Text"))
            if (r->text.starts_with(start)) return true;
        return false;
    }

    ModelRepository& repository = ModelRepository::shared();
    TempDir folder;
};

}  // namespace quillet::testing
