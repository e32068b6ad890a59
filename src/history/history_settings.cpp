#include "history/history_settings.h"

#include <cmath>

#include "history/history_preference_keys.h"
#include "preferences/preference_observer.h"
#include "prompt/prompt_preference_keys.h"

namespace quillet {

namespace {

// A stored override that is no finite number (a hand-edited settings file) counts as none.
std::optional<double> explicitDouble(PreferenceObserver<double>& observer) {
    const auto resolved = observer.resolved();
    if (!resolved.isExplicitlySet || !std::isfinite(resolved.value)) return std::nullopt;
    return resolved.value;
}

}  // namespace

PreferenceObserver<std::int64_t>& HistorySettings::strengthSetting() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(
        HistoryPreferenceKeys::personalizationStrength, PersonalizationStrength::strong);
    return *observer;
}

PersonalizationStrength HistorySettings::strength() {
    return PersonalizationStrength::fromRawValue(strengthSetting().value()).value_or(PersonalizationStrength::strong);
}

std::optional<double> HistorySettings::baseScaleOverride() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(HistoryPreferenceKeys::baseScaleOverride, 0);
    return explicitDouble(*observer);
}

std::optional<double> HistorySettings::marginOverride() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(HistoryPreferenceKeys::marginOverride, 0);
    return explicitDouble(*observer);
}

std::optional<double> HistorySettings::steepnessOverride() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(HistoryPreferenceKeys::steepnessOverride, 0);
    return explicitDouble(*observer);
}

std::optional<double> HistorySettings::orderScaleOverride() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(HistoryPreferenceKeys::orderScaleOverride, 0);
    return explicitDouble(*observer);
}

std::int64_t HistorySettings::minimumTotalCount() {
    static auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(HistoryPreferenceKeys::minimumTotalCount, 1);
    return observer->value();
}

std::int64_t HistorySettings::debugLevel() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(HistoryPreferenceKeys::debugLevel, 0);
    return observer->value();
}

std::string HistorySettings::tableNameOverrideSetting() {
    static auto observer =
        PreferenceObserver<std::string>::makeStringObserver(HistoryPreferenceKeys::tableNameOverride, std::string());
    return observer->value();
}

std::optional<PersonalizationStrength::AdjustmentParameters> HistorySettings::activeAdjustmentParameters(
    bool trainingDataEnabled) {
    if (!trainingDataEnabled) return std::nullopt;
    const auto baseScale = baseScaleOverride();
    const PersonalizationStrength level = strength();
    if (baseScale ? !(*baseScale > 0) : level == PersonalizationStrength::off) return std::nullopt;
    return level.adjustmentParameters(baseScale, marginOverride(), steepnessOverride(), orderScaleOverride());
}

bool HistorySettings::terminalKeyHintCleanupEnabled() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(HistoryPreferenceKeys::terminalKeyHintCleanupEnabled, true);
    return observer->value();
}

PreferenceObserver<ScreenshotFormat>& HistorySettings::screenshotFormat() {
    static auto observer = PreferenceObserver<ScreenshotFormat>::create(
        MainAppPreferences::sharedInstance(), HistoryPreferenceKeys::screenshotFormat, ScreenshotFormat::heic);
    return *observer;
}

PreferenceObserver<bool>& HistorySettings::storeScreenshotImages() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(HistoryPreferenceKeys::storeScreenshotImages, false);
    return *observer;
}

PreferenceObserver<bool>& HistorySettings::trainingDataEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::trainingDataEnabled, false);
    return *observer;
}

}  // namespace quillet
