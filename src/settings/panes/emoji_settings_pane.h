// EmojiSettingsPane: whether emoji suggestions are offered, whether text emoticons bring them
// up too, and the skin tone and gender the suggestions prefer. It holds no state: every row
// shows and writes the emoji settings, and the descriptions name the trigger in effect.
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

struct EmojiSettingsPane {
    // The description of "Enable emoji suggestions" for the trigger `t`.
    static std::string suggestionsDescription(std::string_view t);
    // The description of "Suggest emoji from emoticons" for the trigger `t`.
    static std::string emoticonsDescription(std::string_view t);

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
