// The element tests of the display dispatch. The dispatch itself, the mirror step and the
// caret tests are CompletionManager members (completion_manager.h).
#pragma once

#include <optional>

#include "platform/accessibility/ax_ui_element.h"
#include "platform/geometry.h"

namespace quillet {

// Single-line fields: a text field or a combo box; no role reads as neither.
bool isTextFieldLikeElement(const AXUIElement& element);

// The frame, in AppKit coordinates, of the element's window; none when the element reports no
// window or the window's frame cannot be read.
std::optional<CGRect> windowFrameOfElement(const AXUIElement& element);

}  // namespace quillet
