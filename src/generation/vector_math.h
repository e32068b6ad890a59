// The few vector operations of the sampler and the result cache (row maximum, exponential,
// sum, scaling): plain loops over fixed-width blocks, which the compiler turns into vector
// code without any platform library.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace quillet::VectorMath {

// The largest value; -infinity for an empty vector. NaNs are passed over.
float maximum(std::span<const float> values);

// Sum in a fixed order of blocks, so that equal inputs give equal sums.
float sum(std::span<const float> values);

// The sum of e^(values[i] − shift), equal bit for bit to subtracting, exponential() and sum()
// in turn (the same exponentials, added in sum()'s order), without writing the values.
float sumOfExponentials(std::span<const float> values, float shift);

// The same sum over values that come in consecutive pieces, each but the last a whole number
// of kPieceMultiple values; the last piece stays in place until total().
class ExponentialSum {
public:
    static constexpr std::size_t kPieceMultiple = 16;

    explicit ExponentialSum(float shift) : shift_(shift) {}
    void add(std::span<const float> values);
    float total() const;

private:
    float shift_;
    std::array<float, kPieceMultiple> lanes_{};
    std::span<const float> rest_;  // the last piece past its whole multiples
};

// values[i] *= factor.
void scale(std::span<float> values, float factor);

// values[i] -= amount.
void subtract(std::span<float> values, float amount);

// values[i] = amount + values[i].
void add(std::span<float> values, float amount);

// destination[i] = values[i] - amount; the two of the same size and not overlapping.
void difference(std::span<const float> values, float amount, std::span<float> destination);

// values[i] = e^values[i], in place. Within a few units in the last place of std::exp over
// the range where the result is a normal number; below it the result is 0, above it
// +infinity; -infinity gives 0 and NaN stays NaN.
void exponential(std::span<float> values);

// The first index from `from` on whose value is above the threshold, or the size; NaN is never
// above. Scans whole blocks, so a long run of smaller values costs one compare per value.
std::size_t firstAbove(std::span<const float> values, std::size_t from, float threshold);

// e^x for one value, the same polynomial as exponential().
float exp(float x);

}  // namespace quillet::VectorMath
