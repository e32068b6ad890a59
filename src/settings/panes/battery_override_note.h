// The note under a General-pane setting whose effect a battery setting changes while the Mac
// runs on battery power: what battery power does, whether it applies right now, and where the
// battery settings live. Redrawn when the power manager announces a change. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "preferences/system/battery_power_manager.h"

namespace quillet {

struct BatteryOverrideNote {
    std::shared_ptr<BatteryPowerManager> powerManager;
    // Continues "On battery power, Quillet ".
    std::string effect;
    AnyView body(ViewContext& ctx) const;

    static std::string text(const std::string& effect, bool onBattery);
};

}  // namespace quillet
