// AXObserver: a reference-counted handle to an accessibility observer (AXObserverRef). Its
// notifications arrive through its run-loop source, on the main run loop while the source
// is in it in the current mode. Releasing the last reference ends its registrations.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/accessibility/ax_handle.h"
#include "platform/concurrency/run_loop.h"

namespace quillet {

class AXObserver;
class AXUIElement;

// Runs on the main run loop. A refcon whose owner is gone cannot be locked.
using AXObserverCallback = std::function<void(const AXObserver& observer, const AXUIElement& element,
                                              const std::string& notification, const std::weak_ptr<void>& refcon)>;

namespace detail {
class AXObserverCore final : public AXHandleCore {
public:
    AXObserverCore(std::string label, pid_t pid, AXObserverCallback callback);
    ~AXObserverCore() override;
    const CFRunLoopSourceRef& source() const { return source_; }
    pid_t pid() const { return pid_; }
    const AXObserverCallback& callback() const { return callback_; }

private:
    CFRunLoopSourceRef source_;
    pid_t pid_;
    AXObserverCallback callback_;
};
}  // namespace detail

class AXObserver {
public:
    AXObserver() = default;

    // An observer with no registrations, for tests of who holds and releases observers.
    static AXObserver makeOpaque(std::string label = {});
    // The backend's maker behind AXObserverCreate.
    static AXObserver make(pid_t pid, AXObserverCallback callback, std::string label = {});

    explicit operator bool() const { return core_ != nullptr; }
    std::uint64_t handleId() const { return core_ ? core_->id() : 0; }
    std::string label() const { return core_ ? core_->label() : std::string(); }
    long retainCount() const { return core_.use_count(); }
    CFRunLoopSourceRef runLoopSource() const { return core_ ? core_->source() : nullptr; }
    pid_t pid() const { return core_ ? core_->pid() : 0; }

    // For the backend: a reference that does not keep the observer, and its way back.
    std::weak_ptr<detail::AXObserverCore> weak() const { return core_; }
    static AXObserver lock(const std::weak_ptr<detail::AXObserverCore>& weak) { return AXObserver(weak.lock()); }
    // Calls the callback (the backend does, from the source's job on the main run loop).
    void deliver(const AXUIElement& element, const std::string& notification, const std::weak_ptr<void>& refcon) const;

    friend bool operator==(const AXObserver& a, const AXObserver& b) { return a.core_ == b.core_; }

private:
    explicit AXObserver(std::shared_ptr<detail::AXObserverCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::AXObserverCore> core_;
};

CFRunLoopSourceRef AXObserverGetRunLoopSource(const AXObserver& observer);

}  // namespace quillet
