// The program's one source of randomness. Production draws from the kernel; tests and the
// simulated desktop install a seeded source so that runs repeat exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

namespace quillet {

class RandomSource {
public:
    virtual ~RandomSource() = default;

    // Fills `out`; 0 on success, else the platform's status code.
    virtual std::int32_t fill(std::span<std::uint8_t> out) = 0;

    // The installed source (the kernel's unless one was installed).
    static std::shared_ptr<RandomSource> current();

    // Installs `source` (none: back to the kernel's) and returns the one it replaces.
    static std::shared_ptr<RandomSource> install(std::shared_ptr<RandomSource> source);
};

// The kernel's secure generator, through the secret store's SecRandomCopyBytes.
class SystemRandomSource final : public RandomSource {
public:
    std::int32_t fill(std::span<std::uint8_t> out) override;
};

// A repeatable stream (splitmix64) for tests and simulations; never for secrets.
class SeededRandomSource final : public RandomSource {
public:
    explicit SeededRandomSource(std::uint64_t seed) : state_(seed) {}
    std::int32_t fill(std::span<std::uint8_t> out) override;

private:
    std::uint64_t next();
    std::mutex mutex_;
    std::uint64_t state_;
};

// Installs a source for the life of the object and puts the previous one back afterwards.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(std::shared_ptr<RandomSource> source)
        : previous_(RandomSource::install(std::move(source))) {}
    ~ScopedRandomSource() { RandomSource::install(std::move(previous_)); }
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    std::shared_ptr<RandomSource> previous_;
};

}  // namespace quillet
