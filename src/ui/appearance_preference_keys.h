// The user-defaults keys of the shared look. Stored settings are found by their key, so a key
// never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct AppearancePreferenceKeys {
    // Double, default 0.5, read once: the opacity of suggestion text.
    static constexpr std::string_view completionTextOpacity = "Appearance_completionTextOpacity";
    // Double, default 0, read once: points added to the system font size.
    static constexpr std::string_view fontSizeAdjustment = "Appearance_fontSizeAdjustment";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {completionTextOpacity, OutsideInput::confirmFirst},
        {fontSizeAdjustment, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
