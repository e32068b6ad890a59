// The user-defaults keys of the override editor's list, and its observers. Stored settings are
// found by their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

struct OverrideListPreferenceKeys {
    // Boolean, default false: entries whose only overrides are hidden built-in ones are listed,
    // and the detail view shows every setting.
    static constexpr std::string_view showAllSettings = "AppOverrides_showAllSettings";
    // Boolean, default false: the default entry heads the list.
    static constexpr std::string_view showDefaultOverrideEntry = "AppOverrides_showDefaultEntry";
    // Boolean, default false: entries of one kind are ordered by name alone, not by count first.
    static constexpr std::string_view sortOverridesAlphabetically = "AppOverrides_sortAlphabetically";

    // What the editor shows, the user's to confirm.
    static constexpr OutsideInputKey outsideInput[] = {
        {showAllSettings, OutsideInput::confirmFirst},
        {showDefaultOverrideEntry, OutsideInput::confirmFirst},
        {sortOverridesAlphabetically, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // The shared observers, made on first use on the shared preferences.
    static PreferenceObserver<bool>& showAllSettingsObserver();
    static PreferenceObserver<bool>& showDefaultOverrideEntryObserver();
    static PreferenceObserver<bool>& sortOverridesAlphabeticallyObserver();
};

}  // namespace quillet
