/*
 * Shares the budget in passes over vectors indexed like the requests: caps and priorities first,
 * then rounds of equal shares for each distinct priority, then optional rounding, then the
 * results. What a tier leaves in remaining is what the next tier can draw on. Rounding comes after
 * the sharing and does not touch remaining.
 */
#include "prompt/token_budget.h"

#include <algorithm>
#include <limits>

namespace quillet {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Two numbers overflow only when their signs agree, so the sign of b tells which limit was
    // passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The smallest multiple of step at or above grant (grant > 0, step > 0), saturating.
std::int64_t roundUp(std::int64_t grant, std::int64_t step) {
    // For grant 100 and step 64 the rest is 36, so 28 is added and the result is 128.
    const std::int64_t rest = grant % step;
    return rest == 0 ? grant : saturatingAdd(grant, step - rest);
}

}  // namespace

std::vector<TBAL> allocateTokenBudgets(std::span<const TBS> requests, std::int64_t totalBudget,
                                       std::optional<std::int64_t> stepSize) {
    std::vector<TBAL> result;
    result.reserve(requests.size());
    if (totalBudget < 1) {
        for (const TBS& request : requests) result.push_back({request.id, 0, 0});
        return result;
    }

    const std::size_t count = requests.size();
    std::vector<std::int64_t> caps(count);
    std::vector<std::int64_t> grants(count, 0);
    std::vector<std::int64_t> tiers;
    tiers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Content 5 and heading 2 under a maximum of 100 give a cap of 7.
        caps[i] = std::min(requests[i].maxBudget,
                           saturatingAdd(requests[i].contentTokenCount, requests[i].headingTokenCount));
        tiers.push_back(requests[i].priority);
    }
    std::sort(tiers.begin(), tiers.end(), std::greater<>());
    // unique drops only adjacent equals, so it relies on the sort before it.
    tiers.erase(std::unique(tiers.begin(), tiers.end()), tiers.end());

    std::int64_t remaining = totalBudget;
    std::vector<std::size_t> members;
    members.reserve(count);
    for (const std::int64_t tier : tiers) {
        if (remaining < 1) break;
        members.clear();
        for (std::size_t i = 0; i < count; ++i) {
            // Grants start at 0, so a cap of 0 or less keeps a request out, and each member has
            // room for at least one token.
            if (requests[i].priority == tier && grants[i] < caps[i]) members.push_back(i);
        }
        // Each round either fills a member to its cap or leaves fewer tokens than members, so
        // there are at most one more rounds than members.
        while (!members.empty() && remaining >= 1) {
            const auto n = static_cast<std::int64_t>(members.size());
            // Here the share would round down to 0 and the loop would never end, so the first
            // members in request order get one token each.
            if (remaining < n) {
                for (std::size_t m = 0; m < static_cast<std::size_t>(remaining); ++m) ++grants[members[m]];
                remaining = 0;
                break;
            }
            // Fixed before the inner loop lowers remaining, so the offer is equal for all. With 50
            // tokens and caps 10 and 100, the share is 25, the grants are 10 and 25, and the 15
            // left go to the second member next round.
            const std::int64_t share = remaining / n;
            for (const std::size_t i : members) {
                const std::int64_t add = std::min(caps[i] - grants[i], share);
                grants[i] += add;
                remaining -= add;
            }
            std::erase_if(members, [&](std::size_t i) { return grants[i] >= caps[i]; });
        }
    }

    if (stepSize && *stepSize > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (grants[i] > 0 && grants[i] < caps[i]) grants[i] = std::min(caps[i], roundUp(grants[i], *stepSize));
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        // A grant can be smaller than the heading: 5 tokens against a heading of 8 give -3,
        // reported as 0.
        const std::int64_t content = grants[i] - requests[i].headingTokenCount;
        result.push_back({requests[i].id, grants[i], content > 0 ? content : 0});
    }
    return result;
}

}  // namespace quillet
