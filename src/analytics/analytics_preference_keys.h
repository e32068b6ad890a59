// The preference keys of analytics. Stored settings are found by their key: never rename one.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct AnalyticsPreferenceKeys {
    // Bool: the console adapter writes every event to the log (read once per process).
    static constexpr std::string_view consoleAdapterEnabled = "AnalyticsWrapper_consoleAdapterEnabled";
    // Bool, followed by an adapter's identifier: that adapter is never started nor added.
    static constexpr std::string_view adapterDisabledPrefix = "AnalyticsWrapper_adapterDisabled_";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {consoleAdapterEnabled, OutsideInput::refused},
        {adapterDisabledPrefix, OutsideInput::refused, true},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
