// The application shell's own settings: their keys and observers.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"

namespace quillet {

struct ShellPreferences {
    // Bool, default false: the user switched analytics (and crash reporting) off.
    static constexpr std::string_view analyticsDisabled = "AnalyticsWrapper_analyticsDisabled";
    // Bool, default true: the status item is shown.
    static constexpr std::string_view showStatusItem = "showStatusItem";
    // The status menu's. Bool, default true: the status item's title is today's word count.
    static constexpr std::string_view showWordCountInMenuBar = "StatusMenu_showWordCountInMenuBar";
    // Integer, seconds, default 900: the second of the pause durations (the first is the
    // temporary toggle's).
    static constexpr std::string_view longPauseDuration = "StatusMenu_longPauseDuration";

    static constexpr OutsideInputKey outsideInput[] = {
        {analyticsDisabled, OutsideInput::refused},  // consent
        {showStatusItem, OutsideInput::confirmFirst},
        {showWordCountInMenuBar, OutsideInput::confirmFirst},
        {longPauseDuration, OutsideInput::refused},  // a timing bound
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // Created on first use, which comes after the preferences are installed.
    static PreferenceObserver<bool>& analyticsDisabledObserver();
    static PreferenceObserver<bool>& showStatusItemObserver();
    static PreferenceObserver<bool>& showWordCountInMenuBarObserver();
    static PreferenceObserver<std::int64_t>& longPauseDurationObserver();
};

}  // namespace quillet
