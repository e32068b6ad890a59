/*
 * Compresses two texts alone and joined, then divides the bytes saved by the smaller single size.
 * The constructor measures an empty frame at the configured level, and similarity() subtracts it
 * from all three sizes, so the level must not change without a new overhead.
 */
#include "foundation/similarity/compression_based_similarity.h"

#include <algorithm>
#include <span>
#include <string>

#include "foundation/codecs/zstd.h"

namespace quillet {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

CBS::CBS(Configuration config) : configuration(config) {
    try {
        compressionOverhead = static_cast<int>(Zstd::compress({}, configuration.compressionLevel).size());
    } catch (const ZstdError&) {
        // A rejected level does not fail construction; similarity() catches its own compression
        // errors.
        compressionOverhead = 0;
    }
}

std::pair<bool, double> CBS::similarity(std::string_view a, std::string_view b, double threshold,
                                        ZSTD_CCtx* context) const {
    if (a.empty() || b.empty()) return {false, 0.0};
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);

    long sizes[3];
    try {
        const std::string_view texts[3] = {a, b, joined};
        for (int i = 0; i < 3; ++i) {
            const long compressed =
                static_cast<long>(Zstd::compress(bytesOf(texts[i]), configuration.compressionLevel, context).size());
            sizes[i] = std::max(compressed - compressionOverhead, 0L);
        }
    } catch (const ZstdError&) {
        return {false, 0.0};
    }
    const long A = sizes[0], B = sizes[1], C = sizes[2];
    const long smaller = std::min(A, B);
    // Sizes are clamped at 0 above, so this also prevents a division by zero.
    if (smaller < 1) return {false, 0.0};
    // Sizes of 100, 120 and 130 save 90 bytes, a score of 0.9.
    const double score = static_cast<double>(std::max(A + B - C, 0L)) / static_cast<double>(smaller);
    return {threshold <= score, score};
}

}  // namespace quillet
