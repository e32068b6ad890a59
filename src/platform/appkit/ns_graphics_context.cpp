/*
 * Keeps a current drawing context for each thread, with a stack of saved ones beneath it. A save
 * also saves the bitmap context's own state, so it needs a matching restore on the same thread.
 */
#include "platform/appkit/ns_graphics_context.h"

#include <vector>

namespace quillet {

namespace {

struct ThreadContexts {
    std::shared_ptr<NSGraphicsContext> current;
    std::vector<std::shared_ptr<NSGraphicsContext>> saved;
};

ThreadContexts& threadContexts() {
    thread_local ThreadContexts contexts;
    return contexts;
}

}  // namespace

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::graphicsContext(CGContext cgContext, bool flipped) {
    return std::shared_ptr<NSGraphicsContext>(new NSGraphicsContext(std::move(cgContext), flipped));
}

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::current() { return threadContexts().current; }

void NSGraphicsContext::setCurrent(std::shared_ptr<NSGraphicsContext> context) {
    threadContexts().current = std::move(context);
}

void NSGraphicsContext::saveGraphicsState() {
    auto& contexts = threadContexts();
    // A null current context is pushed too, so the matching restore still finds its own entry.
    contexts.saved.push_back(contexts.current);
    if (contexts.current) contexts.current->cgContext().saveGState();
}

void NSGraphicsContext::restoreGraphicsState() {
    auto& contexts = threadContexts();
    // An unbalanced restore leaves nothing current rather than failing.
    if (contexts.saved.empty()) {
        contexts.current.reset();
        return;
    }
    // Made current first, so the state is restored on the context that was saved, not on one set
    // in between.
    contexts.current = std::move(contexts.saved.back());
    contexts.saved.pop_back();
    if (contexts.current) contexts.current->cgContext().restoreGState();
}

}  // namespace quillet
