/*
 * Keeps the process-wide random source in one replaceable slot, which starts with the kernel's,
 * and expands a seeded 64-bit state into bytes for repeatable runs.
 */
#include "foundation/identifiers/random_source.h"

#include "foundation/installed.h"

namespace quillet {

namespace {

Installed<RandomSource>& slot() {
    static Installed<RandomSource> source(std::make_shared<SystemRandomSource>());
    return source;
}

}  // namespace

std::shared_ptr<RandomSource> RandomSource::current() { return slot().get(); }

std::shared_ptr<RandomSource> RandomSource::install(std::shared_ptr<RandomSource> source) {
    return slot().install(std::move(source));
}

// Changes state_ without locking, so the caller must hold mutex_, as fill does.
std::uint64_t SeededRandomSource::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::int32_t SeededRandomSource::fill(std::span<std::uint8_t> out) {
    std::lock_guard lock(mutex_);
    std::size_t i = 0;
    while (i < out.size()) {
        std::uint64_t v = next();
        // Lowest byte first. What is left of the last word is dropped: two fills of 3 bytes use
        // two words, one fill of 6 uses one.
        for (int k = 0; k < 8 && i < out.size(); ++k, ++i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
    }
    return 0;
}

}  // namespace quillet
