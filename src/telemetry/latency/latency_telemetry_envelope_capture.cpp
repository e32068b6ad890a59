// The envelope's capture: the machine, the model, and the settings that shape completions,
// each read once through its owner's observer. Settings of the folders above the telemetry
// come through EnvelopeSources.
#include <cmath>
#include <exception>
#include <string>

#include "diagnostics/systemfacts/system_properties.h"
#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_description.h"
#include "models/model_repository.h"
#include "platform/system/process_info.h"
#include "preferences/featureflags/feature_flag_store.h"
#include "preferences/preference_observer.h"
#include "preferences/system/battery_power_manager.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/prompt_building_settings.h"
#include "prompt/prompt_templates.h"
#include "screencontext/text_field_context_capture.h"
#include "storage/overrides/app_overrides.h"
#include "storage/overrides/app_overrides_store.h"
#include "telemetry/latency/latency_telemetry_envelope.h"
#include "telemetry/latency/latency_telemetry_envelope_sources.h"
#include "telemetry/latency/latency_telemetry_keys.h"

namespace quillet::LatencyTelemetry {

namespace {

// Built on first use with a default set of sources, so a capture before any install finds a set to
// read and takes the fallbacks for its empty entries.
Installed<const EnvelopeSources>& installedSources() {
    static Installed<const EnvelopeSources> sources(std::make_shared<const EnvelopeSources>());
    return sources;
}

// An empty source gives the fallback. The result type comes from the fallback alone, which is why
// callers pass std::string("off") or std::int64_t{0} rather than a bare literal.
template <class T, class F>
T read(const F& source, T fallback) {
    return source ? source() : fallback;
}

const char* onOff(bool on) { return on ? "on" : "off"; }

// "m2-pro", "a17-base", "m1-max-virtual"; "unknown" when the brand does not parse (every
// Linux machine).
std::string chipLabel() {
    // Parsing throws on a brand it does not know; catching it here keeps the capture from failing
    // on such machines.
    try {
        const SystemProperties::AppleSiliconInfo info = SystemProperties::parseAppleSiliconInfo();
        // Any series other than a is labelled "m".
        std::string label = info.series == SystemProperties::ChipSeries::a ? "a" : "m";
        label += std::to_string(info.generation) + "-" + unicode::lowercased(info.variant.name());
        if (info.isVirtual) label += "-virtual";
        return label;
    } catch (const std::exception&) {
        return "unknown";
    }
}

// At least 20 GiB: the byte count shifted right by 32 bits exceeds 4.
std::string memoryTier() { return (ProcessInfo::processInfo().physicalMemory() >> 32) > 4 ? "ge20" : "lt20"; }

// None means that no default override exists or that it leaves the field unset; the callers read
// both as not disabled.
std::optional<bool> defaultOverride(const char* field) {
    const std::optional<AppOverrides> overrides = AppOverridesStore::shared().overrides(AppOverrides::kDefaultKey);
    return overrides ? overrides->boolValue(field) : std::nullopt;
}

// Takes the two values as the capture worked them out instead of reading the settings again, so
// that these entries agree with the weight and the budget in the same envelope.
std::map<std::string, std::string> settingsSnapshot(bool personalization, bool previousInputs,
                                                    const EnvelopeSources& sources) {
    using S = Keys::Setting;
    const bool statusItem = ModelRepository::statusItemVisibleSetting().value();
    const BatteryPowerManager& battery = *BatteryPowerManager::shared();
    // Both conditions must hold, so the entry changes when the machine is plugged in or unplugged
    // with the setting on, and the configuration's hash changes with it.
    const bool batteryStopsActivation = battery.isOnBattery() && battery.settings().disableAutoActivation->value();
    // The stored overrides say "disabled" while the entries say whether a feature is on, hence the
    // negations: without an override the entry is "on". The word count is "on" only if the status
    // item itself is shown.
    return {
        {std::string(S::personalization), onOff(personalization)},
        {std::string(S::previousInputs), onOff(previousInputs)},
        {std::string(S::statusItem), onOff(statusItem)},
        {std::string(S::statusItemWordCount),
         onOff(statusItem && ModelRepository::showWordCountInMenuBarSetting().value())},
        {std::string(S::emoji), onOff(EmojiSettings::completionEnabled().value())},
        {std::string(S::wordAlternatives), read(sources.wordAlternativesMode, std::string("off"))},
        {std::string(S::pasteboardContext), onOff(TextFieldContextCapture::pasteboardContextEnabled().value())},
        {std::string(S::completionsByDefault), onOff(!defaultOverride("completionsDisabled").value_or(false))},
        {std::string(S::midLineCompletions), onOff(!defaultOverride("midLineCompletionsDisabled").value_or(false))},
        {std::string(S::autoActivationOnBattery), onOff(!batteryStopsActivation)},
    };
}

}  // namespace

std::shared_ptr<const EnvelopeSources> EnvelopeSources::install(std::shared_ptr<const EnvelopeSources> sources) {
    return installedSources().install(std::move(sources));
}

// The caller shares ownership, so a set replaced during a capture stays alive until that capture
// is done.
std::shared_ptr<const EnvelopeSources> EnvelopeSources::current() { return installedSources().get(); }

// Fills the envelope in an order that matters in places: personalization comes before the weight,
// the previous inputs and the settings that depend on it, and the engine switch before the flags
// it gates. Values that have no effect are mostly written as off or 0, so that changing an idle
// setting does not split the samples between two hashes.
Envelope Envelope::capture(const ModelSpec& modelSpec) {
    // Held once for the whole capture, so that all sources come from one installed set.
    const std::shared_ptr<const EnvelopeSources> sources = EnvelopeSources::current();
    Envelope envelope;
    envelope.chip = chipLabel();
    envelope.ramTier = memoryTier();
    envelope.model = modelSpec.key();
    envelope.modelFamily = std::string(modelSpec.family.caseName());
    envelope.adapter = ModelRepository::selectedAdapter();

    // The personalisation first: the weight, the budget and two settings entries follow it.
    const PersonalizationStrength strength = HistorySettings::strength();
    const bool personalization = HistorySettings::trainingDataEnabled().value();
    // With personalization off these two keep their initial values, whatever the stored settings
    // say.
    double weight = 0;
    bool previousInputs = false;
    if (personalization) {
        // A weight JSON cannot hold is no override: it would leave its context unwritable.
        const std::optional<double> override = HistorySettings::baseScaleOverride();
        // An infinite or NaN override falls back to the weight of the chosen strength.
        weight = override && std::isfinite(*override) ? *override : strength.weight();
        previousInputs = PromptTemplates::previousUserInputsEnabledSetting().value();
    }
    // A weight of zero or less counts as not enhanced and is written as 0: an override of -0.5
    // gives enhanced false and weight 0.
    envelope.enhanced = personalization && weight > 0;
    envelope.enhanceWeight = envelope.enhanced ? weight : 0.0;

    if (read(sources->preloadEnabled, false)) {
        // The override wins over the strategy. The argument of value_or is evaluated first either
        // way, so the strategy's source is called even when an override exists.
        envelope.preload = read(sources->preloadStrategyOverride, std::optional<std::string>())
                               .value_or(read(sources->preloadStrategy, std::string()));
    } else {
        envelope.preload = "off";
    }

    using F = Keys::Flag;
    // Read once, because two more flags depend on it. While it is off, both are false and their
    // sources are not called.
    const bool engineSwitch = read(sources->engineSwitch, false);
    envelope.flags = {
        {std::string(F::engineSwitch), engineSwitch},
        {std::string(F::engineSecondSwitch), engineSwitch && read(sources->engineSecondSwitch, false)},
        {std::string(F::boosterSwitch), TrainingDataCollector::keepUnacceptedInputs().value()},
        {std::string(F::cycleSwitch), engineSwitch && read(sources->cycleSwitch, false)},
        {std::string(F::promptSwitch), PromptBuildingSettings::splitPromptEnabled().value()},
    };

    // One snapshot supplies the arms, the partial marks, the revision and the server flags, so
    // they belong together. Its members are moved out below and must not be read afterwards.
    SFF::TelemetrySnapshot flags = SFF::shared()->telemetrySnapshot();
    envelope.arms = std::move(flags.arms);
    envelope.armsPartial = std::move(flags.armsPartial);
    envelope.flagsRev = std::move(flags.flagsRev);
    envelope.serverFlags = std::move(flags.serverFlags);

    envelope.settings = settingsSnapshot(personalization, previousInputs, *sources);
    // The scope is read only while screenshots are on, so changing it while they are off leaves
    // the envelope the same.
    if (!TextFieldContextCapture::screenshotContextEnabled().value())
        envelope.screenshotCtx = "off";
    else
        envelope.screenshotCtx =
            TextFieldContextCapture::ocrScope().value() == OCRScope::aboveTextField ? "aboveTextField" : "fullWindow";
    envelope.maxCompletionLen = BatteryPowerManager::shared()->batteryClampedValue();
    // The strength is recorded even with personalization off, unlike the weight, which is then 0.
    envelope.personalization = strength.rawValue();
    // 0 unless previous inputs are in use, so a budget that has no effect does not alter the hash.
    envelope.prevInputsBudget =
        previousInputs ? static_cast<std::int64_t>(PromptTemplates::Config::current().previousUserInputTokenBudget) : 0;
    envelope.minExtra = read(sources->minExtra, std::int64_t{0});
    envelope.budgetStep = PromptTemplates::Config::ServerDefaultsSnapshot::current().tokenBudgetRedistributionStepSize;
    // There is no default case: a new policy needs a case of its own, or fieldMode keeps its
    // initial value. The names are part of the hashed text, so renaming one changes the hash.
    switch (cursorTextReuseSetting().value()) {
        case UTRP::always:
            envelope.fieldMode = "always";
            break;
        case UTRP::sameField:
            envelope.fieldMode = "sameField";
            break;
        case UTRP::never:
            envelope.fieldMode = "never";
            break;
    }
    // Part of the hash as well, so samples taken in low power mode are filed apart from the
    // others.
    envelope.lowPowerMode = ProcessInfo::processInfo().isLowPowerModeEnabled();
    return envelope;
}

}  // namespace quillet::LatencyTelemetry
