// NSButton: a push button of this program's windows. In this form it keeps only its opacity;
// the overlay windows grow it into a control with a title, an image and an action. Main
// thread only.
#pragma once

#include "platform/geometry.h"

namespace quillet {

class NSButton {
public:
    NSButton() = default;
    NSButton(const NSButton&) = delete;
    NSButton& operator=(const NSButton&) = delete;
    virtual ~NSButton() = default;

    // 1 is opaque, 0 invisible.
    CGFloat alphaValue() const;
    void setAlphaValue(CGFloat alpha);

private:
    CGFloat alphaValue_ = 1.0;
};

}  // namespace quillet
