// TM: the token or byte matcher, an output constraint: which bytes a generated continuation may
// contain. A constraint is an immutable value held as std::shared_ptr<const TM>; advancing it
// returns a new one and leaves the old one usable, so a sequence that forks hands the same
// constraint to each child. The search and the sampler use only these operations, never what is
// inside.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quillet {

class TM;
using TMPtr = std::shared_ptr<const TM>;

// A set of byte values.
using ByteSet = std::bitset<256>;

// The result of matching bytes.
struct MR {
    // Every byte was consumed and the constraint is still active: use `matcher` from now on.
    struct RemainingMatcher {
        TMPtr matcher;
    };
    // The constraint was completed inside the bytes; the bytes after the completion point.
    struct Exited {
        std::vector<std::uint8_t> remainingBytes;
    };
    // The bytes cannot be produced under the constraint.
    struct Inadmissible {};

    std::variant<RemainingMatcher, Exited, Inadmissible> value;

    static MR remainingMatcher(TMPtr matcher) { return MR{RemainingMatcher{std::move(matcher)}}; }
    static MR exited(std::vector<std::uint8_t> remainingBytes = {}) { return MR{Exited{std::move(remainingBytes)}}; }
    static MR inadmissible() { return MR{Inadmissible{}}; }

    const RemainingMatcher* asRemainingMatcher() const { return std::get_if<RemainingMatcher>(&value); }
    const Exited* asExited() const { return std::get_if<Exited>(&value); }
    bool isInadmissible() const { return std::holds_alternative<Inadmissible>(value); }
};

// The enforcement mode: hard keeps only accepted candidates; soft keeps all and adds the bias
// to the logit of each accepted one. Shaped as an optional bias: present means soft.
struct MM {
    std::optional<float> admissibleBias;

    static constexpr MM hard() { return MM{}; }
    static constexpr MM soft(float admissibleBias) { return MM{admissibleBias}; }
    constexpr bool isHard() const { return !admissibleBias.has_value(); }

    friend constexpr bool operator==(const MM&, const MM&) = default;
};

class TM : public std::enable_shared_from_this<TM> {
public:
    virtual ~TM() = default;

    // Whether the bytes can be appended now.
    virtual bool accepts(std::span<const std::uint8_t> bytes) const = 0;
    // The constraint advanced over the bytes.
    virtual MR matching(std::span<const std::uint8_t> bytes) const = 0;
    // Whether the output may end here.
    virtual bool isSatisfied() const = 0;
    virtual MM enforcementMode() const = 0;
    // Whether the sequence stops once the constraint exits.
    virtual bool shouldStopGenerationOnExit() const = 0;
    // The first bytes that may come next; none when the constraint cannot say (never empty).
    virtual std::optional<ByteSet> allowedNextBytes() const = 0;

protected:
    TM() = default;
    TM(const TM&) = default;
    TM& operator=(const TM&) = default;
};

}  // namespace quillet
