// AXObserver: a reference-counted handle to an accessibility observer (AXObserverRef). Its
// notifications arrive through its run-loop source, on the main run loop while the source
// is in it in the current mode. Releasing the last reference ends its registrations.
// Creation (AXObserverCreate) and notifications come with the accessibility stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/accessibility/ax_handle.h"
#include "platform/concurrency/run_loop.h"

namespace quillet {

namespace detail {
class AXObserverCore final : public AXHandleCore {
public:
    explicit AXObserverCore(std::string label);
    ~AXObserverCore() override;
    const CFRunLoopSourceRef& source() const { return source_; }

private:
    CFRunLoopSourceRef source_;
};
}  // namespace detail

class AXObserver {
public:
    AXObserver() = default;

    // An observer with no registrations, for tests of who holds and releases observers.
    static AXObserver makeOpaque(std::string label = {});

    explicit operator bool() const { return core_ != nullptr; }
    std::uint64_t handleId() const { return core_ ? core_->id() : 0; }
    std::string label() const { return core_ ? core_->label() : std::string(); }
    long retainCount() const { return core_.use_count(); }
    CFRunLoopSourceRef runLoopSource() const { return core_ ? core_->source() : nullptr; }

    friend bool operator==(const AXObserver& a, const AXObserver& b) { return a.core_ == b.core_; }

private:
    explicit AXObserver(std::shared_ptr<detail::AXObserverCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::AXObserverCore> core_;
};

CFRunLoopSourceRef AXObserverGetRunLoopSource(const AXObserver& observer);

}  // namespace quillet
