#include "prompt/prompt_tuning.h"

#include <cmath>

#include "preferences/preferences_holder.h"
#include "prompt/prompt_preference_keys.h"
#include "prompt/prompt_templates.h"

namespace quillet {

namespace {

using Keys = PromptPreferenceKeys;

PromptTuning readTuning() {
    const MainAppPreferences& store = MainAppPreferences::sharedInstance();
    PromptTuning t;
    const auto unsignedValue = [&](std::string_view key, std::uint64_t& slot) {
        if (auto v = store.storedUInt(key)) slot = *v;
    };
    const auto intAtLeastZero = [&](std::string_view key, std::int64_t& slot) {
        if (auto v = store.storedInt(key); v && *v >= 0) slot = *v;
    };
    const auto boolValue = [&](std::string_view key, bool& slot) {
        if (auto v = store.storedBool(key)) slot = *v;
    };
    unsignedValue(Keys::previousUserInputFetchSize, t.previousUserInputFetchSize);
    unsignedValue(Keys::previousUserInputMinimumCharacters, t.previousUserInputMinimumCharacters);
    unsignedValue(Keys::previousUserInputLongestCount, t.previousUserInputLongestCount);
    unsignedValue(Keys::previousUserInputMostRecentCount, t.previousUserInputMostRecentCount);
    unsignedValue(Keys::previousUserInputAcrossAppsRecentCount, t.previousUserInputAcrossAppsRecentCount);
    unsignedValue(Keys::previousUserInputTokenBudget, t.previousUserInputTokenBudget);
    boolValue(Keys::useSameAppOnly, t.useSameAppOnly);
    // A utilization outside (0, 1] would ask the semantic cut for more than its budget or
    // for nothing.
    if (auto v = store.storedDouble(Keys::sectionPreferredUtilization); v && *v > 0 && *v <= 1) {
        t.sectionPreferredUtilization = *v;
    }
    intAtLeastZero(Keys::environmentContextTokenBudget, t.environmentContextTokenBudget);
    intAtLeastZero(Keys::pasteboardTokenBudget, t.pasteboardTokenBudget);
    intAtLeastZero(Keys::beforeCursorTokenAllowance, t.beforeCursorTokenAllowance);
    intAtLeastZero(Keys::afterCursorTokenAllowance, t.afterCursorTokenAllowance);
    intAtLeastZero(Keys::customInstructionsTokenLimit, t.customInstructionsTokenLimit);
    // The date line divides by the interval.
    if (auto v = store.storedDouble(Keys::dateLineRoundingInterval); v && std::isfinite(*v) && *v > 0) {
        t.dateLineRoundingInterval = *v;
    }
    boolValue(Keys::cleanContextTextLineByLine, t.cleanContextTextLineByLine);
    if (auto v = store.storedString(Keys::previousUserInputSeparator)) t.previousUserInputSeparator = *v;
    return t;
}

}  // namespace

const PromptTuning& PromptTuning::shared() {
    static const PromptTuning tuning = readTuning();
    return tuning;
}

PromptContextTokenSettings promptContextTokenSettings() {
    const PromptTuning& tuning = PromptTuning::shared();
    return {PromptTemplates::Config::ServerDefaultsSnapshot::current(false).maxScreenshotTokens,
            tuning.beforeCursorTokenAllowance, tuning.afterCursorTokenAllowance};
}

}  // namespace quillet
