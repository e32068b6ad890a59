// The personalisation settings, each read through its observer at every use, so that a change
// counts from the next read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/personalization_strength.h"
#include "history/screenshot_format.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

struct HistorySettings {
    HistorySettings() = delete;

    static PersonalizationStrength strength();  // strong unless set to one of the six
    // The observer behind strength(): the raw value, as the settings' slider writes it.
    static PreferenceObserver<std::int64_t>& strengthSetting();
    // Each override when explicitly set, else none.
    static std::optional<double> baseScaleOverride();
    static std::optional<double> marginOverride();
    static std::optional<double> steepnessOverride();
    static std::optional<double> orderScaleOverride();
    static std::int64_t minimumTotalCount();        // default 1
    static std::int64_t debugLevel();               // default 0
    static std::string tableNameOverrideSetting();  // as stored, unchecked; default empty
    static bool terminalKeyHintCleanupEnabled();    // default true

    // The screenshots of the typing history, observed: the encoding of window images
    // (default heic) and whether the screen context keeps the window image (default false).
    static PreferenceObserver<ScreenshotFormat>& screenshotFormat();
    static PreferenceObserver<bool>& storeScreenshotImages();

    // The typing history's switch (default off): collection, and with it training, follow it.
    static PreferenceObserver<bool>& trainingDataEnabled();

    // The sampler's decision at each step: the parameters of the logit adjustment from the
    // strength and the overrides, or none when personalisation is not to be applied (the
    // typing history off, the strength off without a base-scale override, or an override of
    // 0 or below).
    static std::optional<PersonalizationStrength::AdjustmentParameters> activeAdjustmentParameters(
        bool trainingDataEnabled);
};

}  // namespace quillet
