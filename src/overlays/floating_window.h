// FloatingWindow: an overlay window around one view controller, which it keeps for the
// window's life. In this form it only holds the controller; the overlay windows give it its
// level, panel behaviour and placement. Main thread only.
#pragma once

#include <memory>
#include <utility>

#include "platform/appkit/ns_window.h"

namespace quillet {

template <class Controller>
class FloatingWindow final : public NSWindow {
public:
    explicit FloatingWindow(std::shared_ptr<Controller> controller) : controller_(std::move(controller)) {}

    Controller& contentViewController() const { return *controller_; }

private:
    std::shared_ptr<Controller> controller_;
};

}  // namespace quillet
