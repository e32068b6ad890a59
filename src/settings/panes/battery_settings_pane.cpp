/*
 * Draws the battery pane from the power manager, its settings, the model repository and a
 * BatteryPaneModel kept across drawings. A picker choice goes through choose, which updates the
 * published selection and then the setting. Each drawing resolves the selected key to a model
 * again, and only a resolved model that is not on disk gets a download block. Whether a download
 * runs and whether one failed is read from the repository each time, not kept by the pane.
 */
#include "settings/panes/battery_settings_pane.h"

#include <array>
#include <string_view>
#include <utility>

#include "diagnostics/logging/log.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_color.h"
#include "platform/concurrency/executor.h"
#include "platform/swiftui/progress_view.h"
#include "platform/swiftui/typed_picker.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/preference_observer.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"

namespace quillet {

namespace {

// The order here is the order in the picker. Each string must equal a model's key() exactly, or
// that choice is logged and left out. The same keys are what the setting stores, so changing one
// also affects how values already stored resolve.
constexpr std::array<std::string_view, 3> kBatteryModelKeys{"gemma-4-E2B-i1-Q4_K_M", "gemma-3-1b-pt.i1-Q5_K_M",
                                                            "Qwen3-1.7B-Base.i1-Q4_K_M"};

// The first match wins, with the recommendation candidates searched last. The result points at the
// catalogue's own element and is null for an unknown key, so the caller has to test it before
// copying.
const ModelSpec* findInCatalogue(std::string_view key) {
    for (const auto* list : {&ModelSpec::baseModels(), &ModelSpec::additionalModels(), &ModelSpec::miniatureModels()}) {
        for (const auto& model : *list)
            if (model.key() == key) return &model;
    }
    for (const auto& candidate : ModelSpec::recommendationCandidates())
        if (candidate.model.key() == key) return &candidate.model;
    return nullptr;
}

}  // namespace

// progress is built from the parameter because repository_ is declared after it and is not bound
// yet. The settings are copied but the repository is held by reference, so it must outlive this
// object.
BatteryPaneModel::BatteryPaneModel(ModelRepository& repository, const BatteryPowerManager::Settings& settings)
    : progress(repository), repository_(repository), settings_(settings) {
    // Set directly and not through choose, so opening the pane writes nothing to the setting.
    modelSelection.set(settings_.batteryModel->value());
    repository_.refreshAvailableModels();
    progress.renew();
    // The callback is wrapped with a weak handle, so a notification delivered after this object is
    // gone does not reach it.
    becameActive_ = NSNotificationCenter::defaultCenter().addObserver(
        NSApplicationDidBecomeActiveNotification, nullptr, &mainQueue(),
        whileAlive(weakHandles_,
                   [](BatteryPaneModel& self, const NSNotification&) { self.repository_.refreshAvailableModels(); }));
}

// The destructor body runs before the members are destroyed, so the callback is cut off while
// repository_ still exists for it.
BatteryPaneModel::~BatteryPaneModel() { weakHandles_.invalidate(); }

void BatteryPaneModel::choose(std::optional<std::string> key) {
    // Picking the current option again neither publishes a change nor writes the setting.
    if (key == modelSelection.get()) return;
    // This has to come before the next line, which moves key away.
    modelSelection.set(key);
    settings_.batteryModel->setValue(std::move(key));
}

const std::vector<ModelSpec>& BatterySettingsPane::batteryModelChoices() {
    // Built on the first call and kept for the life of the process, so a missing key is logged
    // once and not at each drawing. The list is then shorter, and the picker simply offers fewer
    // models.
    static const std::vector<ModelSpec> choices = [] {
        std::vector<ModelSpec> found;
        for (const auto key : kBatteryModelKeys) {
            if (const ModelSpec* model = findInCatalogue(key)) {
                found.push_back(*model);
            } else {
                Log::log(LogLevel::error,
                         [&] { return "Battery model choice missing from the catalogue: " + std::string(key); });
            }
        }
        return found;
    }();
    return choices;
}

std::optional<ModelSpec> BatterySettingsPane::resolveSelection(const std::optional<std::string>& key,
                                                               const std::vector<ModelSpec>& availableModels) {
    if (!key) return std::nullopt;
    // The fixed choices come first, so a stored choice resolves even when the repository does not
    // list it. The second loop covers a key the picker does not offer, such as that of a set
    // default model.
    for (const auto& model : batteryModelChoices())
        if (model.key() == *key) return model;
    for (const auto& model : availableModels)
        if (model.key() == *key) return model;
    // An unknown key is not erased: the pane draws no download block for it and the setting keeps
    // its value.
    return std::nullopt;
}

std::string BatterySettingsPane::statusText(bool onBattery) {
    return onBattery ? "You\u2019re currently running on battery. These settings are active now."
                     : "You\u2019re currently plugged in. These settings take effect automatically when you switch "
                       "to battery power.";
}

AnyView BatterySettingsPane::body(ViewContext& ctx) const {
    // Captured by value in the download button's closure, which runs after this body has returned.
    const SharedSettingsServices shared = services;
    ModelRepository& repository = services->modelRepository();
    const std::shared_ptr<BatteryPowerManager>& powerManager = services->batteryPowerManager();
    const auto& settings = powerManager->settings();
    // The factory runs only when the state is first made; later drawings get the same object back,
    // so the selection and the notification observer survive redraws.
    auto model = ctx.stateObject<BatteryPaneModel>(
        "model", [&] { return std::make_shared<BatteryPaneModel>(repository, settings); });
    // The progress is registered apart from the model because it is an observable of its own. The
    // battery-model setting is not in this list, since the pane reads its key from modelSelection.
    ctx.observe(*model);
    ctx.observe(model->progress);
    ctx.observe(repository);
    ctx.observe(*powerManager);
    ctx.observe(*settings.disableAutoActivation);
    ctx.observe(*settings.shorterCompletions);

    const bool onBattery = powerManager->isOnBattery();
    AnyView status = HStack(VerticalAlignment::center, 8,
                            {Image::systemName(onBattery ? "battery.25" : "powerplug.fill")
                                 .foregroundStyle(onBattery ? ForegroundStyle::of(*NSColor::system("systemOrange"))
                                                            : ForegroundStyle::secondary()),
                             Text::verbatim(statusText(onBattery))
                                 .font(Font::system(12))
                                 .foregroundStyle(ForegroundStyle::secondary())
                                 .fixedSize(false, true),
                             Spacer()})
                         .padding(Edge::horizontal, 4);

    // The nullopt tag is an ordinary option that stands for no stored key. A selected key that
    // matches no tag leaves the picker without a selected title.
    std::vector<TaggedPickerOption<std::optional<std::string>>> options{{"Same as usual", std::nullopt}};
    for (const auto& choice : batteryModelChoices()) options.push_back({modelPickerLabel(choice), choice.key()});
    // Both closures hold the model by shared pointer, so the binding outlives this call. The
    // setter goes through choose because setting modelSelection alone would leave the setting
    // unchanged.
    Binding<std::optional<std::string>> selection([model] { return model->modelSelection.get(); },
                                                  [model](std::optional<std::string> key) { model->choose(key); });
    std::vector<AnyView> modelRows{
        AnyView(SettingRow{"Use a smaller model",
                           "A lighter model draws less power and responds faster, at some cost to completion quality.",
                           Picker("", selection, std::move(options))
                               .labelsHidden()
                               .frame(FrameLimits{.minWidth = SettingsMetrics::pickerMinimumWidth})})};

    // With Gemma 3 1B selected and not on disk, the block offers "Download (0.8 GB)" and shows the
    // terms notice. Once the model is on disk the whole block goes, notice included.
    const auto resolved = resolveSelection(model->modelSelection.get(), repository.availableModels());
    if (resolved && !resolved->isDownloaded()) {
        // Any running download counts, not just one of this model, so the button is also disabled
        // while another model is being fetched.
        const bool downloading = repository.downloadTask != nullptr;
        // Copied out of the optional, because the button's closure needs the model after resolved
        // is gone.
        const ModelSpec batteryModel = *resolved;
        std::vector<AnyView> block{
            HStack(VerticalAlignment::center, 12,
                   {Text::verbatim(
                        "This model isn\u2019t downloaded yet, so completions stay on your normal model until it is.")
                        .font(Font::system(11))
                        .foregroundStyle(ForegroundStyle::secondary())
                        .fixedSize(false, true),
                    Spacer(),
                    Button(downloading ? "Downloading\u2026" : "Download (" + downloadSizeText(batteryModel) + ")",
                           [shared, batteryModel] { (void)shared->modelRepository().downloadModel(batteryModel); })
                        .buttonStyle(ButtonStyle::bordered)
                        .disabled(downloading)})};
        if (downloading) block.push_back(ProgressView(model->progress.fraction.get(), 1.0, ControlSize::small));
        if (const auto error = repository.downloadErrorMessage(batteryModel)) {
            block.push_back(AnyView(ModelNotice{ModelNotice::Severity::error, downloadErrorText(*error)}));
        }
        // Decided by family and not by key, so a listed Gemma 3 model that is no battery choice
        // gets the notice too.
        if (batteryModel.family == ModelFamily::gemma3) block.push_back(AnyView(GemmaTermsNotice{}));
        modelRows.push_back(VStack(HorizontalAlignment::leading, 6, std::move(block)).padding(Edge::leading, 20));
    }

    return AnyView(SettingsContainer{{
        std::move(status),
        AnyView(SettingsGroup{
            "On Battery Power",
            EmptyView(),
            {AnyView(
                 ToggleSettingRow{"Only show completions on demand",
                                  "If enabled, Quillet won\u2019t automatically start showing completions on its own "
                                  "while on battery power. Bring them up exactly where they\u2019re most useful with "
                                  "the force-activate shortcut (configurable in the Shortcuts pane).",
                                  settings.disableAutoActivation->binding()}),
             VStack(HorizontalAlignment::leading, 8, std::move(modelRows)),
             AnyView(ToggleSettingRow{"Generate slightly shorter completions",
                                      "Shorter completions are quicker to generate, which reduces power draw.",
                                      settings.shorterCompletions->binding()})}}),
    }});
}

}  // namespace quillet
