// NSGraphicsContext: a drawing destination made from a bitmap context, and the calling
// thread's current one that text and views draw into. A context is current only between
// saveGraphicsState and restoreGraphicsState.
#pragma once

#include <memory>

#include "platform/appkit/cg_context.h"

namespace quillet {

class NSGraphicsContext {
public:
    // graphicsContextWithCGContext:flipped:. Flipped tells text drawing that y runs down in the
    // context's user space; the context's own transform is left as it is.
    static std::shared_ptr<NSGraphicsContext> graphicsContext(CGContext cgContext, bool flipped);

    // The calling thread's current context; none outside a save and restore.
    static std::shared_ptr<NSGraphicsContext> current();
    static void setCurrent(std::shared_ptr<NSGraphicsContext> context);
    // Pushes the current context and saves its bitmap context's state; restore pops the
    // context back as the current one and restores that state.
    static void saveGraphicsState();
    static void restoreGraphicsState();

    CGContext& cgContext() { return cgContext_; }
    bool isFlipped() const { return flipped_; }

private:
    NSGraphicsContext(CGContext cgContext, bool flipped) : cgContext_(std::move(cgContext)), flipped_(flipped) {}
    CGContext cgContext_;
    bool flipped_;
};

}  // namespace quillet
