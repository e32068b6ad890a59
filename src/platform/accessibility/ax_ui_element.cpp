#include "platform/accessibility/ax_ui_element.h"

namespace quillet {

AXUIElement AXUIElement::makeOpaque(std::string label) {
    return AXUIElement(std::make_shared<detail::AXHandleCore>(AXHandleRelease::Kind::element, std::move(label)));
}

}  // namespace quillet
