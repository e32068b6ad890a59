// PopoverViewController: the base of the view controllers shown in popovers. It can fill the
// popover's frame with a colour of its own (a background view behind the content) and can
// take the vibrancy away, giving the popover's views a plain light or dark appearance. Main
// thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view_controller.h"
#include "ui/solid_background_view.h"

namespace quillet {

class PopoverViewController : public NSViewController {
public:
    PopoverViewController();

    // None: the popover's own background. Applied at the view's next layout, which a change
    // asks for.
    const std::optional<NSColor>& popoverBackgroundColor() const { return popoverBackgroundColor_; }
    void setPopoverBackgroundColor(std::optional<NSColor> colour);
    // False: the frame, the content view and its direct subviews get the plain appearance
    // that best matches the content's (Aqua or Dark Aqua), at the next layout.
    bool enableVibrancyOnBigSur() const { return enableVibrancyOnBigSur_; }
    void setEnableVibrancyOnBigSur(bool enable);
    // Layer-backed, zero frame, no colour until a layout gives it the background colour.
    const std::shared_ptr<SolidBackgroundView>& backgroundView() const { return backgroundView_; }

    // The popover's frame view (the view's superview) becomes layer-backed.
    void viewWillAppear() override;
    // In a popover's frame view: the background view takes the colour and, with one, fills the
    // frame behind everything else (without one it is taken out); then the appearances.
    // Inside any other superview nothing happens.
    void viewDidLayout() override;
    // With vibrancy off, gives each view that differs the plain appearance.
    virtual void updateAppearance(const std::vector<NSView*>& views);

private:
    // Asks for the layout that applies a change.
    void changed();

    std::optional<NSColor> popoverBackgroundColor_;
    bool enableVibrancyOnBigSur_ = true;
    std::shared_ptr<SolidBackgroundView> backgroundView_;
};

}  // namespace quillet
