#include "platform/accessibility/ax_observer.h"

namespace quillet {

namespace detail {
AXObserverCore::AXObserverCore(std::string label, pid_t pid, AXObserverCallback callback)
    : AXHandleCore(AXHandleRelease::Kind::observer, std::move(label)),
      source_(CFRunLoopSource::create()),
      pid_(pid),
      callback_(std::move(callback)) {}

// Nothing it signalled is delivered once the observer is gone.
AXObserverCore::~AXObserverCore() { source_->invalidate(); }
}  // namespace detail

AXObserver AXObserver::makeOpaque(std::string label) {
    return AXObserver(std::make_shared<detail::AXObserverCore>(std::move(label), 0, nullptr));
}

AXObserver AXObserver::make(pid_t pid, AXObserverCallback callback, std::string label) {
    return AXObserver(std::make_shared<detail::AXObserverCore>(std::move(label), pid, std::move(callback)));
}

void AXObserver::deliver(const AXUIElement& element, const std::string& notification,
                         const std::weak_ptr<void>& refcon) const {
    if (core_ && core_->callback()) core_->callback()(*this, element, notification, refcon);
}

CFRunLoopSourceRef AXObserverGetRunLoopSource(const AXObserver& observer) { return observer.runLoopSource(); }

}  // namespace quillet
