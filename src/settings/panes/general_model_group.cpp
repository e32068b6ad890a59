/*
 * Draws the model part of the general settings: the model picker with its download controls, the
 * notices under it, the recommendation, the adapter picker and the model folder row. body() reads
 * the model repository afresh on each pass and has the static helpers turn that state into
 * sections, labels and advice. A model is known by its position in availableModels() where the
 * picker and the selection are concerned, and by its key where lists from different sources are
 * compared. The controls write back to the repository through closures that fetch it when they
 * run.
 */
#include "settings/panes/general_model_group.h"

#include <algorithm>
#include <set>
#include <utility>

#include "diagnostics/logging/log.h"
#include "models/cpu_tier.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_color.h"
#include "platform/swiftui/progress_view.h"
#include "platform/swiftui/typed_picker.h"
#include "platform/system/process_info.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/system/battery_power_manager.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"
#include "settings/panes/battery_override_note.h"
#include "settings/panes/model_labels.h"

namespace quillet {

// Sorts the models into sections that hold positions in `available`, not positions within the
// section. For a recommended, a local and a plain model in that order the result is {0}, {1} and
// {2} for recommended, custom and other. A model that is both recommended and local is listed in
// both sections under the same index.
GeneralModelGroup::PickerSections GeneralModelGroup::modelPickerSections(const std::vector<ModelSpec>& available) {
    std::set<std::string> recommendedKeys;
    // The keys of all candidates, not just of the one that suits this machine best.
    for (const auto& candidate : ModelSpec::recommendationCandidates()) recommendedKeys.insert(candidate.model.key());
    PickerSections sections;
    for (std::size_t i = 0; i < available.size(); ++i) {
        const auto index = std::int64_t(i);
        const bool recommended = recommendedKeys.count(available[i].key()) > 0;
        const bool local = available[i].host.kind == ModelSpec::Host::Kind::local;
        if (recommended) sections.recommended.push_back(index);
        if (local) sections.custom.push_back(index);
        if (!recommended && !local) sections.other.push_back(index);
    }
    return sections;
}

// Shortens a file-style name for the menu: with the identifier "tiny", "lora-tiny-formal" becomes
// "tiny-formal" and then "formal". "lora-" has to go first, as the identifier is looked for only
// at the front. A name with neither prefix comes back unchanged.
std::string GeneralModelGroup::adapterDisplayName(const std::string& adapter, const std::string& identifier) {
    std::string name = adapter;
    if (name.starts_with("lora-")) name.erase(0, 5);
    const std::string prefix = identifier + "-";
    if (name.starts_with(prefix)) name.erase(0, prefix.size());
    return name;
}

// No battery model gives nullopt, and the caller then shows no note. A key that is not in the list
// still gives a sentence, without the model's name.
std::optional<std::string> GeneralModelGroup::batteryModelEffect(const std::optional<std::string>& batteryModel,
                                                                 const std::vector<ModelSpec>& available) {
    if (!batteryModel) return std::nullopt;
    for (const auto& model : available) {
        if (model.key() == *batteryModel) return "uses a smaller model (" + model.displayName + ")";
    }
    return "uses a smaller model";
}

// The size is named only while there is something left to download.
std::string GeneralModelGroup::recommendedButtonTitle(const ModelSpec& ideal) {
    if (ideal.isDownloaded()) return "Select Recommended Model";
    return "Download Recommended Model (" + downloadSizeText(ideal) + ")";
}

ModelRecommendation GeneralModelGroup::recommendationForThisMachine() {
    // Bytes divided by 2^30 as doubles, so 17179869184 bytes give 16.0 and a fraction of a
    // gigabyte is not cut off.
    const double memoryGB = double(ProcessInfo::processInfo().physicalMemory()) / double(std::uint64_t{1} << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB);
}

// `wasDownloaded` is the state from when the button was drawn, so the action follows what the
// title offered even if the file has come or gone since.
void GeneralModelGroup::selectRecommendedModel(ModelRepository& repository, const ModelSpec& ideal,
                                               bool wasDownloaded) {
    // By key: the listed entry carries the adapters found on disk, the candidate does not.
    const auto available = repository.availableModels();
    const auto it =
        std::find_if(available.begin(), available.end(), [&](const ModelSpec& m) { return m.key() == ideal.key(); });
    if (it == available.end()) {
        // Without an entry there is no index to select: the current selection stays and nothing is
        // downloaded.
        Log::log(LogLevel::error, [] { return "The recommended model is not among the models on offer"; });
        return;
    }
    // The selection has to come first, because the download that follows asks the repository for
    // its default model.
    repository.setIndexOfSelectedModel(int(it - available.begin()));
    if (!wasDownloaded) (void)repository.downloadModel(repository.defaultModel());
}

AnyView GeneralModelGroup::body(ViewContext&) const {
    // The closures below capture this copy and not `this`, so they still have their services if
    // they run after this view value is gone.
    const SharedSettingsServices shared = services;
    ModelRepository& repository = services->modelRepository();
    const auto available = repository.availableModels();
    const ModelSpec current = repository.defaultModel();
    const bool currentAvailable = repository.currentModelAvailable();
    const bool downloading = repository.downloadTask != nullptr;

    // The model picker, tagged by index into the list on offer.
    const auto sections = modelPickerSections(available);
    // Each option carries the model's index in `available` as its tag. The sections were made from
    // the same vector, so the indexes are in range.
    const auto entries = [&](const std::vector<std::int64_t>& indexes) {
        std::vector<PickerOption> options;
        for (const auto i : indexes) options.push_back({modelPickerLabel(available[std::size_t(i)]), i});
        return options;
    };
    // The first two sections are passed on even when empty, while the custom one is added only
    // when it has entries.
    std::vector<PickerSection> pickerSections{{"Recommended", entries(sections.recommended)},
                                              {"Other Models", entries(sections.other)}};
    if (!sections.custom.empty()) pickerSections.push_back({"Custom Models", entries(sections.custom)});
    // Both closures ask the repository when they are called, so the picker also follows a
    // selection made elsewhere, such as by the recommended model button.
    Binding<std::int64_t> selectedIndex(
        [shared] { return std::int64_t(shared->modelRepository().indexOfSelectedModel()); },
        [shared](std::int64_t index) { shared->modelRepository().setIndexOfSelectedModel(int(index)); });
    std::vector<AnyView> pickerRow{Picker("", selectedIndex, std::move(pickerSections)).labelsHidden()};
    // Offered only while the selected model is not available. During a download the button stays
    // in place but is disabled, so it cannot start a second one.
    if (!currentAvailable) {
        pickerRow.push_back(Button("Download",
                                   [shared] {
                                       ModelRepository& r = shared->modelRepository();
                                       (void)r.downloadModel(r.defaultModel());
                                   })
                                .buttonStyle(ButtonStyle::bordered)
                                .disabled(downloading));
    }
    std::vector<AnyView> controls{HStack(VerticalAlignment::center, 12, std::move(pickerRow))};
    if (downloading) {
        // The total is 1.0, so `downloadProgress` is taken as a fraction: 0.5 is half way.
        controls.push_back(HStack(VerticalAlignment::center, std::nullopt,
                                  {Spacer(), ProgressView(downloadProgress, 1.0, ControlSize::small)}));
    }
    AnyView modelRow = HStack(VerticalAlignment::center, std::nullopt,
                              {Text::verbatim("AI model").font(Font::system(13)), Spacer(),
                               VStack(HorizontalAlignment::trailing, 8, std::move(controls))});

    // The notices, in order.
    std::vector<AnyView> notices;
    if (const auto error = repository.downloadErrorMessage(current)) {
        notices.push_back(AnyView(ModelNotice{ModelNotice::Severity::error, downloadErrorText(*error)}));
    }
    // The resource check matters before the model is there, so it is skipped once the model is
    // available. An error hides a warning, so at most one of the two is shown.
    if (!currentAvailable) {
        const ModelResourceCheck check = current.resourceWarning();
        if (check.errorMessage) {
            notices.push_back(AnyView(ModelNotice{ModelNotice::Severity::error, *check.errorMessage}));
        } else if (check.warningMessage) {
            notices.push_back(AnyView(ModelNotice{ModelNotice::Severity::warning, *check.warningMessage}));
        }
    }
    notices.push_back(Text::verbatim("Select the model used for completions.")
                          .font(Font::system(11))
                          .foregroundStyle(ForegroundStyle::secondary()));
    if (const auto effect = batteryModelEffect(services->batterySettings().batteryModel->value(), available)) {
        notices.push_back(AnyView(BatteryOverrideNote{services->batteryPowerManager(), *effect}));
    }
    if (current.family == ModelFamily::gemma3) notices.push_back(AnyView(GemmaTermsNotice{}));
    const ModelRecommendation recommendation = recommendationForThisMachine();
    // This text speaks of the recommended model "below", so the notice has to be added before the
    // recommendation box.
    if (recommendation.cpuMismatchedModels.count(current.key())) {
        notices.push_back(AnyView(ModelNotice{ModelNotice::Severity::warning,
                                              "This model may be slower than expected on your system. For the best "
                                              "experience, consider using the recommended model below."}));
    }
    const ModelSpec ideal = recommendation.ideal;
    std::vector<AnyView> box{HStack(VerticalAlignment::center, std::nullopt,
                                    {Image::systemName("star.fill")
                                         .font(Font::system(11))
                                         .foregroundStyle(ForegroundStyle::of(*NSColor::system("systemYellow"))),
                                     Text::verbatim("Recommended for your system: " + ideal.displayName)
                                         .font(Font::system(11, NSFont::Weight::medium()))})};
    // The box names the ideal model in either case. The button is added only when another model is
    // selected, as there would be nothing to switch to.
    if (current.key() != ideal.key()) {
        // Read while the button is drawn, next to its title, and handed to the action as
        // `wasDownloaded`.
        const bool idealDownloaded = ideal.isDownloaded();
        box.push_back(Button(recommendedButtonTitle(ideal), [shared, ideal, idealDownloaded] {
                          selectRecommendedModel(shared->modelRepository(), ideal, idealDownloaded);
                      }).controlSize(ControlSize::small));
    }
    notices.push_back(VStack(HorizontalAlignment::leading, 6, std::move(box)));

    std::vector<AnyView> rows{
        VStack(HorizontalAlignment::leading, 4,
               {std::move(modelRow), VStack(HorizontalAlignment::leading, 8, std::move(notices))})};

    // A model without adapters gets no row. "None" is tagged nullopt, and the others keep the full
    // name as the tag while the menu shows the short one, since the full name is what the
    // repository is given.
    if (!current.availableAdapters.empty()) {
        std::vector<TaggedPickerOption<std::optional<std::string>>> adapters{{"None", std::nullopt}};
        for (const auto& name : current.availableAdapters) {
            adapters.push_back({adapterDisplayName(name, current.identifier), name});
        }
        // The getter calls a static function and needs no services, while the setter goes through
        // the captured copy.
        Binding<std::optional<std::string>> adapter([] { return ModelRepository::selectedAdapter(); },
                                                    [shared](std::optional<std::string> name) {
                                                        shared->modelRepository().setSelectedAdapter(std::move(name));
                                                    });
        rows.push_back(AnyView(SettingRow{
            "Model adapter", "Select a LoRA adapter to customize the model behavior.",
            HStack(VerticalAlignment::center, 12, {Picker("", adapter, std::move(adapters)).labelsHidden()})}));
    }
    rows.push_back(AnyView(SettingRow{"Model files", "Open the folder containing downloaded models.",
                                      Button("Reveal in Finder", [shared] {
                                          shared->modelRepository().showModelInFinder();
                                      }).buttonStyle(ButtonStyle::bordered)}));
    return Group(std::move(rows));
}

}  // namespace quillet
