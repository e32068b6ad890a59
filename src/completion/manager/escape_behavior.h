// EscapeBehavior: what Escape does to completions while it is a hot key (pause them briefly,
// turn them off until the person switches applications, or never take Escape), with the two
// settings beside it: the pause's length and whether Escape is a hot key only while a
// suggestion is shown. Each setting is one process-wide observer built on first use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "preferences/preference_observer.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

enum class EscapeBehavior { pauseBriefly, offUntilAppSwitch, passToApp };

template <>
struct UserDefaultsRawRepresentable<EscapeBehavior> {
    static constexpr std::array<std::pair<EscapeBehavior, const char*>, 3> rawValues{{
        {EscapeBehavior::pauseBriefly, "pauseBriefly"},
        {EscapeBehavior::offUntilAppSwitch, "offUntilAppSwitch"},
        {EscapeBehavior::passToApp, "passToApp"},
    }};
};

struct EscapeBehaviorCases {
    // In the picker's order.
    static constexpr std::array<EscapeBehavior, 3> allCases{
        EscapeBehavior::pauseBriefly, EscapeBehavior::offUntilAppSwitch, EscapeBehavior::passToApp};
};

std::string_view rawValue(EscapeBehavior behavior);
// Exact raw texts only (no trimming, case-sensitive).
std::optional<EscapeBehavior> escapeBehaviorFromRawValue(std::string_view raw);
// The picker's title, and the note for translators beside it.
std::string_view description(EscapeBehavior behavior);
std::string_view translatorComment(EscapeBehavior behavior);

PreferenceObserver<EscapeBehavior>& escapeBehaviorSetting();        // default pauseBriefly
PreferenceObserver<std::int64_t>& escapePauseDurationSetting();     // seconds, default 5
PreferenceObserver<bool>& escapeOnlyWhileSuggestionShownSetting();  // default true

}  // namespace quillet
