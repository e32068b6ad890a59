#include "platform/accessibility/ax_ui_element.h"

namespace quillet {

AXUIElement AXUIElement::makeOpaque(std::string label) {
    return AXUIElement(std::make_shared<detail::AXElementCore>(std::move(label), 0, 0));
}

AXUIElement AXUIElement::makeNode(pid_t pid, std::uint64_t node, std::string label) {
    return AXUIElement(std::make_shared<detail::AXElementCore>(std::move(label), pid, node));
}

}  // namespace quillet
