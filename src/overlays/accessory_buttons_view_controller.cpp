#include "overlays/accessory_buttons_view_controller.h"

namespace quillet {

NSButton& AccessoryButtonsViewController::mainButton() {
    if (!mainButton_) mainButton_ = std::make_unique<NSButton>();
    return *mainButton_;
}

}  // namespace quillet
