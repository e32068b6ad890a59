// A layer and a view that never clip what they hold, for content (media frames, shadows) that
// reaches past a view's edges. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

// masksToBounds always reads false; setting it does nothing.
class NotClippingLayer : public CALayer {
public:
    bool masksToBounds() const override { return false; }
    void setMasksToBounds(bool) override {}
};

// Backed by a NotClippingLayer from its creation on.
class NotClippingView : public NSView {
public:
    explicit NotClippingView(CGRect frame = CGRect::zero()) : NSView(frame) {
        setWantsLayer(true);
        setLayer(std::make_shared<NotClippingLayer>());
    }

    bool wantsDefaultClipping() const override { return false; }
    std::shared_ptr<CALayer> makeBackingLayer() override { return std::make_shared<NotClippingLayer>(); }
};

}  // namespace quillet
