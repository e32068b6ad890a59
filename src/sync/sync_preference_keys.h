// The user-defaults keys of the sync's settings. Stored settings are found by their key, so a key
// never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct SyncPreferenceKeys {
    // Boolean, default off: the sync itself.
    static constexpr std::string_view syncEnabled = "CloudSync_enabled";
    // Boolean, default on: the screen text recorded with an input travels with it.
    static constexpr std::string_view syncScreenText = "CloudSync_screenText";
    // Double, seconds, default 900: the poll timer's period; below 60 counts as 60.
    static constexpr std::string_view pollInterval = "CloudSync_pollInterval";
    // Double, seconds, default 600: how long a local change rests before it is uploaded.
    static constexpr std::string_view uploadDebounce = "CloudSync_uploadDebounce";
    // Integer, default 0: the build that last enabled the sync.
    static constexpr std::string_view lastSeenBuild = "CloudSync_lastSeenBuild";
    // Boolean, default off: a notice when the sync stays paused for long.
    static constexpr std::string_view stuckNoticesEnabled = "CloudSync_stuckNoticesEnabled";
    // Double, seconds, default 3,600: how long an error pause stays out of the menu.
    static constexpr std::string_view errorPauseGracePeriod = "CloudSync_errorPauseGracePeriod";

    // Whether input from outside may change each key (see OutsideInputRegistry): the switch and
    // the screen text decide what leaves the machine, the timings bound the sync's work, and the
    // last build is the program's own record.
    static constexpr OutsideInputKey outsideInput[] = {
        {syncEnabled, OutsideInput::refused},           {syncScreenText, OutsideInput::refused},
        {pollInterval, OutsideInput::refused},          {uploadDebounce, OutsideInput::refused},
        {lastSeenBuild, OutsideInput::refused},         {stuckNoticesEnabled, OutsideInput::confirmFirst},
        {errorPauseGracePeriod, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
