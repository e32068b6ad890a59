// The General pane's "AI Settings" group: the model picker in its sections with the Download
// button and the progress bar, the notices about the current model, the model recommended for
// this machine, the adapter picker and the models folder. Everything it shows is read from the
// repository, the catalogue and the battery setting at each evaluation. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/model_description.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/settings_services.h"

namespace quillet {

class ModelRepository;
struct ModelRecommendation;

struct GeneralModelGroup {
    // Indexes into the list on offer: recommended by key (every candidate, whatever the memory),
    // custom for local files, other for the rest; a recommended local model is in both.
    struct PickerSections {
        std::vector<std::int64_t> recommended;
        std::vector<std::int64_t> other;
        std::vector<std::int64_t> custom;
        friend bool operator==(const PickerSections&, const PickerSections&) = default;
    };
    static PickerSections modelPickerSections(const std::vector<ModelSpec>& availableModels);
    // Without a leading "lora-", then without a leading "<identifier>-".
    static std::string adapterDisplayName(const std::string& adapter, const std::string& identifier);
    // What the battery model does, for the note under the notices; none without one.
    static std::optional<std::string> batteryModelEffect(const std::optional<std::string>& batteryModel,
                                                         const std::vector<ModelSpec>& availableModels);
    // The title of the recommended model's button.
    static std::string recommendedButtonTitle(const ModelSpec& ideal);
    // The recommendation for this machine's chip and memory.
    static ModelRecommendation recommendationForThisMachine();
    // Selects the recommended model, found in the list by its key, and downloads it when it
    // was missing. When it is not listed nothing changes and nothing downloads.
    static void selectRecommendedModel(ModelRepository& repository, const ModelSpec& ideal, bool wasDownloaded);

    // The running download's share, shown by the progress bar.
    SharedSettingsServices services{};
    double downloadProgress = 0;
    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
