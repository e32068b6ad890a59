// One materialised window view of a host as the host keeps it by identity: its kind decides
// whether the next pass may reuse the view, and tests and the inspector read the rest.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

struct HostedViewRecord {
    std::string kind;  // "Text", "Button", "Toggle", "Picker", "Link", "Image", "Shape", "Divider", …
    std::string identity;
    std::shared_ptr<NSView> view;
    // The label's text, a control's title or label, an image's name.
    std::string text;
    std::optional<NSAttributedString> attributed;
    std::optional<Font> font;
    std::string style;
    // The foreground colour of a text or symbol (dynamic colours unresolved).
    std::optional<NSColor> color;
    bool enabled = true;
    std::string help;
    std::string accessibilityLabel;
    bool accessibilityHidden = false;
    bool focusable = true;
    bool labelHidden = false;
    bool symbolFill = false;
    // It stands in the selected row of a list.
    bool selected = false;
    // The innermost stack or layout the view stands in.
    std::string container;
};

}  // namespace quillet
