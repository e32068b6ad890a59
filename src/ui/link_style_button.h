// LinkStyleButton: a borderless button drawn as a link (the link colour, padded, the pointing
// hand over all of it), for the "Skip" button of the onboarding pages. Main thread only.
#pragma once

#include <string>

#include "platform/appkit/ns_button.h"

namespace quillet {

class LinkStyleButton : public NSButton {
public:
    // As the program makes it: zero frame, inline bezel, no border, the system font with
    // monospaced digits at 13 points.
    LinkStyleButton();
    // Only the padding; the rest as any button.
    explicit LinkStyleButton(CGRect frame);

    // Added to the intrinsic size: 12 by 12 points.
    CGSize padding() const { return padding_; }

    // Shown as an attributed title whose one attribute is the link colour.
    void setTitle(std::string title) override;
    CGSize intrinsicContentSize() const override;
    // The whole bounds show the pointing hand.
    void resetCursorRects() override;

private:
    CGSize padding_{12, 12};
};

}  // namespace quillet
