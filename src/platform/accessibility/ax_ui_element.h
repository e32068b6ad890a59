// AXUIElement: a reference-counted handle to an accessibility element (AXUIElementRef).
// Copies share one element; the last copy to go releases it. A default handle is null.
// Creation calls and the node identity come with the accessibility stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/accessibility/ax_handle.h"

namespace quillet {

class AXUIElement {
public:
    AXUIElement() = default;

    // An element that names nothing, for tests of who holds and releases elements.
    static AXUIElement makeOpaque(std::string label = {});

    explicit operator bool() const { return core_ != nullptr; }
    std::uint64_t handleId() const { return core_ ? core_->id() : 0; }
    std::string label() const { return core_ ? core_->label() : std::string(); }
    // CFGetRetainCount: the number of handles to this element.
    long retainCount() const { return core_.use_count(); }

    friend bool operator==(const AXUIElement& a, const AXUIElement& b) { return a.core_ == b.core_; }

private:
    explicit AXUIElement(std::shared_ptr<detail::AXHandleCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::AXHandleCore> core_;
};

}  // namespace quillet
