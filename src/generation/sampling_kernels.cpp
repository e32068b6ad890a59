#include "generation/sampling_kernels.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <span>
#include <vector>

#include "generation/vector_math.h"

namespace quillet {

namespace {

constexpr std::int32_t kPartialSelectionLimit = 128;
constexpr int kBuckets = 128;

inline bool ranksBefore(const llama_token_data& a, const llama_token_data& b) { return a.logit > b.logit; }

// With a NaN among the logits: NaN ranks last, so that the order stays a strict weak order
// (the sorts may misbehave without one). Costs twice the plain order, so it is used only when
// a scan finds a NaN.
inline float rankKey(float logit) { return logit == logit ? logit : -std::numeric_limits<float>::infinity(); }
inline bool ranksBeforeWithNaN(const llama_token_data& a, const llama_token_data& b) {
    return rankKey(a.logit) > rankKey(b.logit);
}

bool hasNaN(const llama_token_data* data, std::size_t size) {
    bool found = false;
    for (std::size_t i = 0; i < size; ++i) found |= data[i].logit != data[i].logit;
    return found;
}

// 128 slices of 0.15625 over -10 … 10; lower logits (and NaN) in bucket 0, higher in 127.
// Only the monotony matters: a record exactly on an edge may land on either side without
// changing which records come first.
inline int bucketOf(float logit) {
    const float v = logit * 6.4f + 64.0f;
    if (!(v >= 0.0f)) return 0;
    if (v >= static_cast<float>(kBuckets - 1)) return kBuckets - 1;
    return static_cast<int>(v);
}

template <class Order>
void histogramTopK(llama_token_data* data, std::size_t size, std::size_t k, Order order) {
    std::array<std::size_t, kBuckets> counts{};
    for (std::size_t i = 0; i < size; ++i) ++counts[static_cast<std::size_t>(bucketOf(data[i].logit))];

    int lowest = kBuckets - 1;  // the bucket where the running count reaches k
    std::size_t total = 0;
    for (int b = kBuckets - 1; b >= 0; --b) {
        total += counts[static_cast<std::size_t>(b)];
        lowest = b;
        if (total >= k) break;
    }

    // Buckets from the top down, each keeping the order of the view.
    std::array<std::size_t, kBuckets> start{};
    std::size_t offset = 0;
    for (int b = kBuckets - 1; b >= lowest; --b) {
        start[static_cast<std::size_t>(b)] = offset;
        offset += counts[static_cast<std::size_t>(b)];
    }
    std::vector<llama_token_data> picked(total);
    std::array<std::size_t, kBuckets> next = start;
    for (std::size_t i = 0; i < size; ++i) {
        const int b = bucketOf(data[i].logit);
        if (b >= lowest) picked[next[static_cast<std::size_t>(b)]++] = data[i];
    }

    for (int b = kBuckets - 1; b > lowest; --b) {
        auto* first = picked.data() + start[static_cast<std::size_t>(b)];
        std::sort(first, first + counts[static_cast<std::size_t>(b)], order);
    }
    auto* first = picked.data() + start[static_cast<std::size_t>(lowest)];
    const std::size_t above = start[static_cast<std::size_t>(lowest)];
    const std::size_t wanted = k - above;
    std::partial_sort(first, first + wanted, first + counts[static_cast<std::size_t>(lowest)], order);
    std::copy(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(k), data);
}

}  // namespace

void topKCandidates(llama_token_data_array* array, std::int32_t k, std::int32_t minKeep) {
    assert(array != nullptr);
    assert(array->size <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    const auto size = static_cast<std::int64_t>(array->size);
    std::int64_t effective = k >= 1 ? k : size;
    effective = std::max<std::int64_t>(effective, minKeep);
    effective = std::min<std::int64_t>(effective, size);
    effective = std::max<std::int64_t>(effective, 0);
    const auto kept = static_cast<std::size_t>(effective);

    if (array->sorted) {
        array->size = kept;
        return;
    }
    const bool withNaN = hasNaN(array->data, array->size);
    if (effective <= kPartialSelectionLimit) {
        if (kept > 0) {
            if (withNaN) {
                std::partial_sort(array->data, array->data + kept, array->data + array->size, ranksBeforeWithNaN);
            } else {
                std::partial_sort(array->data, array->data + kept, array->data + array->size, ranksBefore);
            }
        }
    } else if (withNaN) {
        histogramTopK(array->data, array->size, kept, ranksBeforeWithNaN);
    } else {
        histogramTopK(array->data, array->size, kept, ranksBefore);
    }
    array->sorted = true;
    array->size = kept;
}

void softmaxCandidates(llama_token_data_array* array) {
    assert(array != nullptr);
    if (array->size == 0) return;
    if (!array->sorted) topKCandidates(array, -1, 0);
    const std::size_t n = array->size;
    llama_token_data* data = array->data;
    const float maxLogit = data[0].logit;
    std::vector<float> work(n);
    for (std::size_t i = 0; i < n; ++i) work[i] = data[i].logit - maxLogit;
    VectorMath::exponential(work);
    const float total = VectorMath::sum(work);
    VectorMath::scale(work, 1.0f / total);
    for (std::size_t i = 0; i < n; ++i) data[i].p = work[i];
}

void widenHalfLogits(float* destination, const Float16* source, std::size_t count) {
    assert(count == 0 || (destination != nullptr && source != nullptr));
    Float16::toFloats(std::span<const Float16>(source, count), std::span<float>(destination, count));
}

}  // namespace quillet
