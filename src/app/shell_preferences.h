// The application shell's own settings: their keys and observers.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"

namespace quillet {

struct ShellPreferences {
    // Bool, default false: the user switched analytics (and crash reporting) off.
    static constexpr std::string_view analyticsDisabled = "AnalyticsWrapper_analyticsDisabled";
    // Bool, default true: the status item is shown.
    static constexpr std::string_view showStatusItem = "showStatusItem";

    static constexpr OutsideInputKey outsideInput[] = {
        {analyticsDisabled, OutsideInput::refused},  // consent
        {showStatusItem, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // Created on first use, which comes after the preferences are installed.
    static PreferenceObserver<bool>& analyticsDisabledObserver();
    static PreferenceObserver<bool>& showStatusItemObserver();
};

}  // namespace quillet
