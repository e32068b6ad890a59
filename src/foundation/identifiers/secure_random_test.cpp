/*
 * Checks the size of the result, the path of a failure status from the source to the caught error,
 * and the repeatability of seeded sources. Replacement sources are installed for a scope, so later
 * tests find the slot as it was.
 */
#include "foundation/identifiers/secure_random.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"

namespace quillet {
namespace {

class CountingFailingSource : public RandomSource {
public:
    std::int32_t fill(std::span<std::uint8_t>) override {
        ++calls;
        return -25308;
    }
    int calls = 0;
};

TEST(SecureRandomBytes, ReturnsTheCountAsked) {
    EXPECT_TRUE(secureRandomBytes(0).empty());
    const Bytes a = secureRandomBytes(32);
    const Bytes b = secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // With 256 random bits, two equal draws or an all-zero one are too unlikely to make these
    // checks flaky.
    EXPECT_NE(a, Bytes(32, 0));
}

TEST(SecureRandomBytes, ReportsTheSourcesStatus) {
    auto failing = std::make_shared<CountingFailingSource>();
    const ScopedInstall scoped(&RandomSource::install, failing);
    try {
        secureRandomBytes(16);
        FAIL() << "no error";
    } catch (const SecureRandomError& e) {
        EXPECT_EQ(e.kind(), SecureRandomError::Kind::generationFailed);
        EXPECT_EQ(e.status(), -25308);
    }
    // Nothing to draw: no call, no error.
    EXPECT_TRUE(secureRandomBytes(0).empty());
    EXPECT_EQ(failing->calls, 1);
}

TEST(RandomSource, SeededSourcesRepeatAndScopesRestore) {
    const auto before = RandomSource::current();
    Bytes first;
    {
        const ScopedInstall scoped(&RandomSource::install, std::make_shared<SeededRandomSource>(99));
        first = secureRandomBytes(40);
    }
    // If the fallback was installed, the scope got none as the previous source; handing none back
    // selects the same fallback object, so the pointers are equal.
    EXPECT_EQ(RandomSource::current(), before);
    {
        const ScopedInstall scoped(&RandomSource::install, std::make_shared<SeededRandomSource>(99));
        EXPECT_EQ(secureRandomBytes(40), first);
        // Draws of odd sizes continue the same stream.
        EXPECT_NE(secureRandomBytes(3), secureRandomBytes(3));
    }
}

}  // namespace
}  // namespace quillet
