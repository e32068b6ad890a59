#include "completion/cycle/byte_prefix_relation.h"

#include "foundation/text/text_normalization.h"

namespace quillet {

BytePrefixRelation bytePrefixRelation(std::span<const std::uint8_t> reference, std::span<const std::uint8_t> current) {
    if (reference.size() == current.size()) {
        // Equal lengths either match or have diverged: neither can extend or retract the other.
        if (reference.data() == current.data() || hasBytePrefix(current, reference)) return BytePrefixRelation::equal();
        return BytePrefixRelation::diverged();
    }
    if (reference.size() < current.size() && hasBytePrefix(current, reference)) {
        const auto extra = current.subspan(reference.size());
        return BytePrefixRelation::extending({extra.begin(), extra.end()});
    }
    return hasBytePrefix(reference, current) ? BytePrefixRelation::retracted() : BytePrefixRelation::diverged();
}

}  // namespace quillet
