#include "generation/sampling_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "generation/vector_math.h"

namespace quillet {

namespace {

constexpr std::size_t kPartialSelectionLimit = 128;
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

// The k ≤ 128 best by one scan that keeps them in a small ordered array: a record is looked at
// again only when it beats the k-th best so far. Then the chosen records go to the front and
// the front records they displace take their places, so the view stays a permutation.
// Moves the records at the k chosen indices, best first, to the front; the front records they
// displace take their places, so the view stays a permutation.
void moveChosenToFront(llama_token_data* data, const std::uint32_t* index, std::size_t k) {
    std::array<llama_token_data, kPartialSelectionLimit> chosen;
    std::array<bool, kPartialSelectionLimit> frontChosen{};
    for (std::size_t r = 0; r < k; ++r) {
        chosen[r] = data[index[r]];
        if (index[r] < k) frontChosen[index[r]] = true;
    }
    std::size_t displaced = 0;
    for (std::size_t r = 0; r < k; ++r) {
        if (index[r] < k) continue;
        while (frontChosen[displaced]) ++displaced;
        data[index[r]] = data[displaced++];
    }
    std::copy(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(k), data);
}

// The k best keys seen so far with their indices, best first; a key equal to one kept goes
// after it, so that the earlier index stays ahead.
class BestKeys {
public:
    explicit BestKeys(std::size_t k) : k_(k) {}

    void insert(std::size_t i, float v) {
        std::size_t j = filled_ < k_ ? filled_++ : k_ - 1;
        while (j > 0 && key_[j - 1] < v) {
            key_[j] = key_[j - 1];
            index_[j] = index_[j - 1];
            --j;
        }
        key_[j] = v;
        index_[j] = static_cast<std::uint32_t>(i);
    }
    // The k-th best key (with k kept).
    float threshold() const { return key_[k_ - 1]; }
    const std::uint32_t* index() const { return index_.data(); }

private:
    std::size_t k_;
    std::size_t filled_ = 0;
    std::array<float, kPartialSelectionLimit> key_{};  // zeroed: GCC cannot see k >= 1 here
    std::array<std::uint32_t, kPartialSelectionLimit> index_{};
};

void selectTopK(llama_token_data* data, std::size_t size, std::size_t k) {
    BestKeys best(k);
    for (std::size_t i = 0; i < k; ++i) best.insert(i, rankKey(data[i].logit));
    float threshold = best.threshold();
    for (std::size_t i = k; i < size; ++i) {
        const float v = data[i].logit;
        if (v > threshold) [[unlikely]] {  // false for NaN
            best.insert(i, v);
            threshold = best.threshold();
        }
    }

    moveChosenToFront(data, best.index(), k);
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
    if (kept <= kPartialSelectionLimit) {
        if (kept > 0) selectTopK(array->data, array->size, kept);
    } else if (hasNaN(array->data, array->size)) {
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
    // A per-thread row kept across calls: a vocabulary-sized allocation per step costs as much
    // as the exponentials.
    thread_local std::vector<float> row;
    if (row.size() < n) row.resize(n);
    const std::span<float> work(row.data(), n);
    for (std::size_t i = 0; i < n; ++i) work[i] = data[i].logit - maxLogit;
    VectorMath::exponential(work);
    const float factor = 1.0f / VectorMath::sum(work);
    for (std::size_t i = 0; i < n; ++i) data[i].p = work[i] * factor;
}

namespace {

// The indices of the k best of a row, best first, by scans that look at a value again only
// when it beats the k-th best so far. The row may be scanned in consecutive pieces as it is
// written; the result is that of one scan.
class RowSelection {
public:
    // Takes the first k values, which must be in place.
    RowSelection(const float* logits, std::size_t k) : logits_(logits), best_(k) {
        for (std::size_t i = 0; i < k; ++i) best_.insert(i, rankKey(logits[i]));
    }

    // The values at [from, to), after all those before them.
    void scan(std::size_t from, std::size_t to) {
        const std::span<const float> row(logits_, to);
        for (std::size_t i = VectorMath::firstAbove(row, from, best_.threshold()); i < to;
             i = VectorMath::firstAbove(row, i + 1, best_.threshold()))
            best_.insert(i, logits_[i]);
    }

    const std::uint32_t* index() const { return best_.index(); }

private:
    const float* logits_;
    BestKeys best_;
};

void writeBestRecords(llama_token_data* records, const float* logits, const std::uint32_t* index, std::size_t k) {
    for (std::size_t r = 0; r < k; ++r)
        records[r] = llama_token_data{static_cast<llama_token>(index[r]), logits[index[r]], 0};
}

// Values per block of the fused pass: its floats and half-precision source stay in the first
// cache level while they are widened, offset, biased and scanned.
constexpr std::size_t kRowBlock = 2048;

}  // namespace

void topKFromRow(llama_token_data* records, const float* logits, std::size_t size, std::size_t k) {
    assert(k <= kPartialSelectionLimit && k <= size);
    if (k == 0) return;
    RowSelection selection(logits, k);
    selection.scan(k, size);
    moveChosenToFront(records, selection.index(), k);
}

void bestRecordsFromRow(llama_token_data* records, const float* logits, std::size_t size, std::size_t k) {
    assert(k <= kPartialSelectionLimit && k <= size);
    if (k == 0) return;
    RowSelection selection(logits, k);
    selection.scan(k, size);
    writeBestRecords(records, logits, selection.index(), k);
}

void softmaxFromRow(llama_token_data* records, std::size_t count, const float* logits, std::size_t size, float maxLogit,
                    std::optional<float> exponentialSum) {
    assert(count <= size);
    if (size == 0) return;
    const float factor =
        1.0f / (exponentialSum ? *exponentialSum : VectorMath::sumOfExponentials({logits, size}, maxLogit));
    for (std::size_t i = 0; i < count; ++i)
        records[i].p = VectorMath::exp(logits[static_cast<std::size_t>(records[i].id)] - maxLogit) * factor;
}

std::optional<float> widenRowAndSelect(float* logits, const Float16* source, std::size_t size, float offset,
                                       std::span<const RowBias> biases, llama_token_data* records, std::size_t k) {
    assert(k <= kPartialSelectionLimit && k <= size);
    assert(std::is_sorted(biases.begin(), biases.end(),
                          [](const RowBias& a, const RowBias& b) { return a.token < b.token; }));
    // A normalised row's largest value is offset, unless a bias lifts a token above it: the
    // exponentials are summed against that in the same pass and kept when it proves right.
    float expected = offset;
    for (std::size_t b = 0; b < biases.size();) {
        const std::int32_t token = biases[b].token;
        float value = offset + source[token].toFloat();
        for (; b < biases.size() && biases[b].token == token; ++b) value += biases[b].bias;
        expected = std::max(expected, value);
    }
    VectorMath::ExponentialSum exponentials(expected);
    static_assert(kRowBlock % VectorMath::ExponentialSum::kPieceMultiple == 0);

    std::optional<RowSelection> selection;
    const RowBias* bias = biases.data();
    const RowBias* const biasEnd = bias + biases.size();
    for (std::size_t start = 0; start < size; start += kRowBlock) {
        const std::size_t end = std::min(size, start + kRowBlock);
        float* block = logits + start;
        widenHalfLogits(block, source + start, end - start);
        VectorMath::add({block, end - start}, offset);
        for (; bias != biasEnd && static_cast<std::size_t>(bias->token) < end; ++bias) {
            assert(bias->token >= 0);
            logits[bias->token] += bias->bias;
        }
        if (k == 0) continue;
        // The first block holds at least k values: k ≤ 128 is below a block, and k ≤ size.
        if (!selection) selection.emplace(logits, k);
        selection->scan(std::max(start, k), end);
        exponentials.add({block, end - start});
    }
    assert(bias == biasEnd);
    if (!selection) return std::nullopt;
    writeBestRecords(records, logits, selection->index(), k);
    if (std::bit_cast<std::uint32_t>(records[0].logit) != std::bit_cast<std::uint32_t>(expected)) return std::nullopt;
    return exponentials.total();
}

void widenHalfLogits(float* destination, const Float16* source, std::size_t count) {
    assert(count == 0 || (destination != nullptr && source != nullptr));
    Float16::toFloats(std::span<const Float16>(source, count), std::span<float>(destination, count));
}

}  // namespace quillet
