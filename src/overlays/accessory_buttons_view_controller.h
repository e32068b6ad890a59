// AccessoryButtonsViewController: the small round button beside the focused field, showing
// the program's icon in the label colour. A click opens the program's menu under it; an
// Option-click types a plain Tab into the frontmost application instead. The completing
// state sets its opacity (1 while completing, 0.5 otherwise). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "foundation/while_alive.h"
#include "overlays/flipped_effect_views.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet {

class AccessoryButtonsViewController : public NSViewController {
public:
    // Calls back after the base handling whenever its effective appearance may have changed.
    class AppearanceObservingView : public NSView {
    public:
        std::function<void()> onEffectiveAppearanceChange;
        void viewDidChangeEffectiveAppearance() override;
    };

    // The blurred round background of the look before version 26; made on first use.
    virtual const std::shared_ptr<FlippedVisualEffectView>& legacyBackgroundView();
    // Made on first use; its action is showMenu.
    virtual NSButton& mainButton();
    // The named icon, tinted with the label colour of the view's appearance; nothing changes
    // without the image.
    virtual void updateIcon();
    // The Tab for an Option-click, else the menu after the completion manager's state and the
    // sync's pause reason are read; none without a completion manager, a menu builder or a
    // current event.
    virtual void showMenu();

    // The observing view holding the button, 28 by 28 points in both looks.
    void loadView() override;

private:
    std::shared_ptr<FlippedVisualEffectView> legacyBackgroundView_;
    std::shared_ptr<NSButton> mainButton_;
    // Handed to the button's action, the appearance callback and the menu task.
    WeakHandleFactory<AccessoryButtonsViewController> weakHandles_{this};
};

}  // namespace quillet
