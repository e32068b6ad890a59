// What flows down a host's tree while a pass resolves it: the environment its views read and
// the settings the modifiers above a node left for it.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/ns_color.h"
#include "platform/swiftui/view_context.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

struct ResolveEnv {
    EnvironmentValues values;
    std::optional<Font> font;
    ForegroundStyle style;
    std::optional<int> lineLimit;
    bool lineLimitSet = false;
    std::optional<TruncationMode> truncationMode;
    std::optional<NSColor> tint;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ControlSize controlSize = ControlSize::regular;
    bool labelsHidden = false;
    std::string help;
    std::string accessibilityLabel;
    bool accessibilityHidden = false;
    bool focusable = true;
    std::string container;
    // Lazy stacks resolve every row.
    bool everyRow = false;
};

}  // namespace quillet
