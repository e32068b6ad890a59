// CBS: the compression-based similarity: how many bytes zstd saves by compressing two texts
// together, as a share of the smaller text's compressed size. The deeper test behind the
// fingerprint.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace quillet {

struct CBS {
    struct Configuration {
        std::int32_t compressionLevel = 3;
    };

    Configuration configuration;
    // Bytes zstd spends on a frame of empty input at the level; subtracted from every size.
    int compressionOverhead = 0;

    explicit CBS(Configuration configuration);

    // (score reaches the threshold, score). The score is not capped at 1; texts too short to
    // judge, or a failed compression, give (false, 0).
    std::pair<bool, double> similarity(std::string_view a, std::string_view b, double threshold,
                                       ZSTD_CCtx* context = nullptr) const;
};

}  // namespace quillet
