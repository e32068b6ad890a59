#include "platform/accessibility/ax_observer.h"

namespace quillet {

namespace detail {

AXObserverCore::AXObserverCore(std::string label)
    : AXHandleCore(AXHandleRelease::Kind::observer, std::move(label)), source_(CFRunLoopSource::create()) {}

// Nothing it signalled is delivered once the observer is gone.
AXObserverCore::~AXObserverCore() { source_->invalidate(); }

}  // namespace detail

AXObserver AXObserver::makeOpaque(std::string label) {
    return AXObserver(std::make_shared<detail::AXObserverCore>(std::move(label)));
}

CFRunLoopSourceRef AXObserverGetRunLoopSource(const AXObserver& observer) { return observer.runLoopSource(); }

}  // namespace quillet
