// FloatingWindow: a borderless overlay window around one view controller, which it keeps for
// the window's life: the Docs prompt, the smart-insert warning and the accessory button. It
// takes mouse clicks but never the keyboard focus, has a shadow, lies at the overlay level
// on every space, and is kept when closed so that it can be shown again. Made only with its
// controller. Main thread only.
#pragma once

#include <memory>
#include <utility>

#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_style.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

template <class Controller>
class FloatingWindow final : public NSWindow {
public:
    explicit FloatingWindow(std::shared_ptr<Controller> controller)
        : NSWindow(CGRect::zero(), NSWindow::fullSizeContentView, false), viewController(std::move(controller)) {
        setContentViewController(viewController);
        setReleasedWhenClosed(false);
        setHasShadow(true);
        setLevel(OverlaySettings::windowLevel());
        setCollectionBehavior(kOverlayCollectionBehavior);
        setTitleVisibility(TitleVisibility::hidden);
        setBackgroundColor(NSColor::clearColor());
        setOpaque(false);
        setAccessibilityElement(false);
        setIgnoresMouseEvents(false);
    }

    const std::shared_ptr<Controller> viewController;

    Controller& contentViewController() const { return *viewController; }
};

}  // namespace quillet
