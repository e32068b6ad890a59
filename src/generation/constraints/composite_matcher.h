// CTM: the composite matcher, a constraint made of others: its members are matched one after
// another, the first being the active one. When a member exits, the bytes after its completion go
// to the next member.
#pragma once

#include <memory>
#include <vector>

#include "generation/constraints/byte_matcher.h"

namespace quillet {

class CTM final : public TM {
    struct Private {};

public:
    // The member list must not be empty.
    static std::shared_ptr<const CTM> make(std::vector<TMPtr> constraints);
    CTM(Private, std::vector<TMPtr> constraints);

    // Exactly one space, then `constraint`; a token may hold the space and the start of the
    // constraint's bytes together. The one-space index is built once and shared.
    static std::shared_ptr<const CTM> withLeadingSpace(TMPtr constraint);

    bool accepts(std::span<const std::uint8_t> bytes) const override;
    MR matching(std::span<const std::uint8_t> bytes) const override;
    bool isSatisfied() const override;
    MM enforcementMode() const override;
    bool shouldStopGenerationOnExit() const override;
    // The first member's answer, even when that member could exit and let the next one start.
    std::optional<ByteSet> allowedNextBytes() const override;

    const std::vector<TMPtr>& constraints() const { return constraints_; }

private:
    static MR matching(std::span<const TMPtr> members, std::span<const std::uint8_t> bytes);

    std::vector<TMPtr> constraints_;
};

}  // namespace quillet
