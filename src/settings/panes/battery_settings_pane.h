// BatterySettingsPane: the three settings that apply only on battery power, whether they apply
// now, and the download of a battery model that is not on disk yet. The settings belong to the
// battery power manager, the models and downloads to the model repository. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/while_alive.h"
#include "models/model_description.h"
#include "platform/swiftui/combine.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/observable_object.h"
#include "platform/swiftui/view_context.h"
#include "preferences/system/battery_power_manager.h"
#include "settings/panes/model_labels.h"
#include "settings/settings_services.h"

namespace quillet {

class ModelRepository;

// What the pane keeps while it is shown: the chosen battery model, read from its setting when
// the pane is made, and the running download's progress. Making it reloads the model list,
// which is reloaded again whenever the application becomes active.
class BatteryPaneModel final : public ObservableObject {
public:
    BatteryPaneModel(ModelRepository& repository, const BatteryPowerManager::Settings& settings);
    ~BatteryPaneModel() override;

    Published<std::optional<std::string>> modelSelection{*this, std::nullopt};
    ModelDownloadProgress progress;

    // A choice in the picker: kept, and stored in the battery-model setting (none removes it).
    void choose(std::optional<std::string> key);

private:
    ModelRepository& repository_;
    const BatteryPowerManager::Settings settings_;
    WeakHandleFactory<BatteryPaneModel> weakHandles_{this};
    ObserverToken becameActive_;
};

struct BatterySettingsPane {
    SharedSettingsServices services{};

    // Gemma 4 E2B, Gemma 3 1B and Qwen 3 1.7B from the catalogue, found once by their keys.
    static const std::vector<ModelSpec>& batteryModelChoices();
    // The model a stored key stands for: a choice, else a listed model, else none.
    static std::optional<ModelSpec> resolveSelection(const std::optional<std::string>& key,
                                                     const std::vector<ModelSpec>& availableModels);
    static std::string statusText(bool onBattery);

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
