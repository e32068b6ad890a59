// The program's one source of randomness. Production draws from the kernel; tests and the
// simulated desktop install a seeded source so that runs repeat exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace quillet {

class RandomSource {
public:
    virtual ~RandomSource() = default;

    // Fills `out`; 0 on success, else the platform's status code.
    virtual std::int32_t fill(std::span<std::uint8_t> out) = 0;

    // The installed source (the kernel's unless one was installed).
    static std::shared_ptr<RandomSource> current();

    // Installs `source` (none: back to the kernel's) and returns the one it replaces (none
    // for the kernel's). Tests install theirs with ScopedInstall.
    static std::shared_ptr<RandomSource> install(std::shared_ptr<RandomSource> source);
};

// The kernel's secure generator, through the secret store's SecRandomCopyBytes (so the
// platform's security layer defines fill).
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

}  // namespace quillet
