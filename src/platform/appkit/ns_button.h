// NSButton: a push button of this program's windows. In this form it is a view (with its
// frame and opacity); the overlay windows grow it into a control with a title, an image and
// an action. Main thread only.
#pragma once

#include "platform/appkit/ns_view.h"

namespace quillet {

class NSButton : public NSView {
public:
    explicit NSButton(CGRect frame = CGRect::zero()) : NSView(frame) {}
};

}  // namespace quillet
