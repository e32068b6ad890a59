// FlippedView: a plain view whose origin is its top-left corner (y grows down), the container
// the overlay view controllers build on. Main thread only.
#pragma once

#include "platform/appkit/ns_view.h"

namespace quillet {

class FlippedView : public NSView {
public:
    explicit FlippedView(CGRect frame = CGRect::zero()) : NSView(frame) {}
    bool isFlipped() const override { return true; }
};

}  // namespace quillet
