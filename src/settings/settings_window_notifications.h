// The notification of the settings window that its views listen to. A leaf: the panes include
// it without taking in the window manager that posts it.
#pragma once

#include <string_view>

namespace quillet {

// Posted on the default centre, no object, each time the settings window becomes key.
inline constexpr std::string_view kSettingsWindowDidBecomeKey = "settingsWindowDidBecomeKey";

}  // namespace quillet
