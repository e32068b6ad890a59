// The shared core of the accessibility handle types: an identity, a label for tests, and
// the record of the last release.
#pragma once

#include <cstdint>
#include <string>

#include "platform/accessibility/ax_release_log.h"

namespace quillet::detail {

class AXHandleCore {
public:
    AXHandleCore(AXHandleRelease::Kind kind, std::string label);
    virtual ~AXHandleCore();
    AXHandleCore(const AXHandleCore&) = delete;
    AXHandleCore& operator=(const AXHandleCore&) = delete;

    std::uint64_t id() const { return id_; }
    const std::string& label() const { return label_; }

private:
    AXHandleRelease::Kind kind_;
    std::uint64_t id_;
    std::string label_;
};

}  // namespace quillet::detail
