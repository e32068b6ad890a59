// AXUIElement: a reference-counted handle to an accessibility element (AXUIElementRef).
// Copies share one handle; the last copy to go releases it. A default handle is null.
// Handles that name one node of the desktop are equal (CFEqual, ==, std::hash) whichever
// call made them; an opaque handle is equal only to its copies.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/accessibility/ax_handle.h"

namespace quillet {

namespace detail {
class AXElementCore final : public AXHandleCore {
public:
    AXElementCore(std::string label, pid_t pid, std::uint64_t node)
        : AXHandleCore(AXHandleRelease::Kind::element, std::move(label)), pid_(pid), node_(node) {}
    pid_t pid() const { return pid_; }
    std::uint64_t node() const { return node_; }

private:
    pid_t pid_;
    std::uint64_t node_;
};
}  // namespace detail

class AXUIElement {
public:
    // The node of the system-wide element; other nodes are numbered by the desktop from 1 up.
    static constexpr std::uint64_t kSystemWideNode = ~std::uint64_t{0};
    // An application's element is a node of its own, named by the process identifier.
    static constexpr std::uint64_t applicationNode(pid_t pid) {
        return (std::uint64_t{1} << 62) | static_cast<std::uint32_t>(pid);
    }

    AXUIElement() = default;

    // An element that names nothing, for tests of who holds and releases elements.
    static AXUIElement makeOpaque(std::string label = {});
    // A handle to a node of the desktop (the desktop's and the creation calls' use).
    static AXUIElement makeNode(pid_t pid, std::uint64_t node, std::string label = {});

    explicit operator bool() const { return core_ != nullptr; }
    std::uint64_t handleId() const { return core_ ? core_->id() : 0; }
    std::string label() const { return core_ ? core_->label() : std::string(); }
    // CFGetRetainCount: the number of handles to this element.
    long retainCount() const { return core_.use_count(); }
    // The node this handle names, 0 for an opaque or null handle.
    std::uint64_t node() const { return core_ ? core_->node() : 0; }
    // The process the handle was made for (0 for the system-wide and opaque ones).
    pid_t pid() const { return core_ ? core_->pid() : 0; }

    friend bool operator==(const AXUIElement& a, const AXUIElement& b) {
        if (a.core_ == b.core_) return true;
        if (!a.core_ || !b.core_) return false;
        return a.core_->node() != 0 && a.core_->node() == b.core_->node();
    }
    std::size_t hash() const {
        if (!core_) return 0;
        return core_->node() != 0 ? std::hash<std::uint64_t>{}(core_->node()) : std::hash<const void*>{}(core_.get());
    }

private:
    explicit AXUIElement(std::shared_ptr<detail::AXElementCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::AXElementCore> core_;
};

inline bool CFEqual(const AXUIElement& a, const AXUIElement& b) { return a == b; }

}  // namespace quillet

template <>
struct std::hash<quillet::AXUIElement> {
    std::size_t operator()(const quillet::AXUIElement& e) const noexcept { return e.hash(); }
};
