/*
 * Finds the focused element of one application and passes it on only if it reports a text
 * selection, either as a range or as text markers. When the application has no focused element at
 * all, the system-wide focus is described in the diagnostic capture, if one is running, and the
 * user hears a beep.
 */
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_beep.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

namespace {

std::optional<AXUIElement> focusedElement(const AXUIElement& owner) {
    return anyAsAXUIElement(UIElementUtilities::valueOfAttribute(NSAccessibilityFocusedUIElementAttribute, owner));
}

// Role, subrole and identifiers of the system-wide focus: names the application chose, never
// text the user typed.
void noteMissingFocus() {
    // The check comes before the accessibility queries, so without a running capture none of them
    // is made.
    auto& capture = DLS::shared();
    if (!capture.isCapturing()) return;
    const auto element = focusedElement(AXUIElementCreateSystemWide());
    // Works without an element too: if the system-wide focus is missing as well, the line ends
    // "role (nil), subrole -, identifier -, DOM identifier -".
    auto read = [&](const char* attribute) -> std::optional<std::string> {
        if (!element) return std::nullopt;
        return stringAttribute(*element, attribute);
    };
    capture.append(DLS::kEventLabel, "Forced activation: no focused element; system-wide focus role " +
                                         read(NSAccessibilityRoleAttribute).value_or("(nil)") + ", subrole " +
                                         read(NSAccessibilitySubroleAttribute).value_or("-") + ", identifier " +
                                         read(NSAccessibilityIdentifierAttribute).value_or("-") + ", DOM identifier " +
                                         read(kAXDOMIdentifierAttribute).value_or("-"));
}

}  // namespace

std::optional<AXUIElement> TextFieldContextCapture::logFocusedElementDetails(std::int32_t processIdentifier) {
    const auto element = focusedElement(AXUIElementCreateApplication(processIdentifier));
    if (element) {
        if (selectedTextRange(*element)) return element;
        // Web content and editors with their own text engine report markers instead.
        if (selectedTextMarkerRange(*element)) return element;
        // Focus exists but has no text selection: none is returned silently, with no beep and no
        // diagnostic line.
        return std::nullopt;
    }
    noteMissingFocus();
    NSBeep();
    return std::nullopt;
}

}  // namespace quillet
