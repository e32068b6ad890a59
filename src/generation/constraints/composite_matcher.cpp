/*
 * Runs matchers in sequence: the front one gets the bytes, and what it leaves over on exit goes to
 * the next. Progress is held in the member list itself, so each step yields a new composite whose
 * front is replaced or whose finished members are gone. The other queries combine the members that
 * remain, except for the allowed bytes, which come from the front alone.
 */
#include "generation/constraints/composite_matcher.h"

#include <cassert>

#include "generation/constraints/trie_matcher.h"

namespace quillet {

// Matching and the allowed bytes both read the front member without a check, so they rely on this.
CTM::CTM(Private, std::vector<TMPtr> constraints) : constraints_(std::move(constraints)) {
    assert(!constraints_.empty());
}

std::shared_ptr<const CTM> CTM::make(std::vector<TMPtr> constraints) {
    return std::make_shared<const CTM>(Private{}, std::move(constraints));
}

std::shared_ptr<const CTM> CTM::withLeadingSpace(TMPtr constraint) {
    static const std::shared_ptr<const SI> spaceIndex = SI::makeFromByteArrays({{0x20}});
    auto space = SM::make(spaceIndex, MCM::partial, MTB::exitAtTerminal, MM::hard(), false);
    return make({std::move(space), std::move(constraint)});
}

MR CTM::matching(std::span<const TMPtr> members, std::span<const std::uint8_t> bytes) {
    MR first = members.front()->matching(bytes);
    if (auto* remaining = first.asRemainingMatcher()) {
        // The list is copied because the members belong to a composite that must stay usable.
        std::vector<TMPtr> next(members.begin(), members.end());
        next.front() = remaining->matcher;
        return MR::remainingMatcher(make(std::move(next)));
    }
    if (auto* exited = first.asExited()) {
        const auto tail = members.subspan(1);
        if (!tail.empty()) {
            if (exited->remainingBytes.empty()) {
                return MR::remainingMatcher(make(std::vector<TMPtr>(tail.begin(), tail.end())));
            }
            // With members "ab" and "cd", the bytes "abc" leave "c" for the second. Each call
            // drops one member, so the depth is bounded by the list, and the leftover bytes stay
            // alive in `first` during the call.
            return matching(tail, exited->remainingBytes);
        }
        if (exited->remainingBytes.empty()) return MR::exited();
        // Nothing may follow the completion of the last member.
        return MR::inadmissible();
    }
    return MR::inadmissible();
}

MR CTM::matching(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return MR::remainingMatcher(shared_from_this());
    return matching(constraints_, bytes);
}

bool CTM::accepts(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return true;
    return !matching(bytes).isInadmissible();
}

bool CTM::isSatisfied() const {
    for (const auto& member : constraints_) {
        if (!member->isSatisfied()) return false;
    }
    return true;
}

MM CTM::enforcementMode() const {
    // Starting from zero means a bias must be positive to count: −1 and 0.25 give soft 0.25, while
    // −1 alone gives hard. A single hard member decides the result at once.
    float largest = 0.0f;
    for (const auto& member : constraints_) {
        const MM mode = member->enforcementMode();
        if (mode.isHard()) return MM::hard();
        if (largest <= *mode.admissibleBias) largest = *mode.admissibleBias;
    }
    return largest > 0.0f ? MM::soft(largest) : MM::hard();
}

bool CTM::shouldStopGenerationOnExit() const {
    for (const auto& member : constraints_) {
        if (member->shouldStopGenerationOnExit()) return true;
    }
    return false;
}

std::optional<ByteSet> CTM::allowedNextBytes() const { return constraints_.front()->allowedNextBytes(); }

}  // namespace quillet
