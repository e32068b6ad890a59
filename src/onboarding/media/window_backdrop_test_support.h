// A content view for rendering the keyboard drawings on their own: it fills itself with the
// window background colour of its appearance, as the onboarding window's pages stand on it.
// Included by tests only.
#pragma once

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_view.h"

namespace quillet::testing {

class WindowBackdropView final : public NSView {
public:
    using NSView::NSView;
    void draw(const CGRect&) override {
        const auto current = NSGraphicsContext::current();
        if (!current) return;
        current->cgContext().setFillColor(NSColor::windowBackgroundColor().cgColor());
        current->cgContext().fill(bounds());
    }
};

}  // namespace quillet::testing
