// AccessoryButtonsViewController: the controller of the accessory button beside the field. In
// this form it only has its main button, whose opacity tells whether completions are being
// computed; the overlay windows give it its view, icon and menu. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ns_button.h"

namespace quillet {

class AccessoryButtonsViewController {
public:
    // Created on first use.
    NSButton& mainButton();

private:
    std::unique_ptr<NSButton> mainButton_;
};

}  // namespace quillet
