/*
 * Pins the byte layout, the ordering, the random part and the text form of the identifiers. Fixed
 * times make the leading 48 bits predictable; the random bits are either repeated with a seeded
 * source installed for a scope or compared where a collision is negligible.
 */
#include "foundation/identifiers/uuid.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"

namespace quillet {
namespace {

// 2025-03-04 12:34:56.789 UTC
constexpr double kSomeTime = 1741091696.789;

TEST(UUIDTimeOrdered, LeadsWithTheMillisecondsAndCarriesVersionAndVariant) {
    const UUID id = UUID::timeOrdered(Date{kSomeTime});
    const std::uint64_t millis = 1741091696789;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(id.bytes[i], static_cast<std::uint8_t>(millis >> (8 * (5 - i)))) << i;
    EXPECT_EQ(id.bytes[6] >> 4, 7);
    EXPECT_EQ(id.bytes[8] >> 6, 0b10);

    const std::string text = id.uuidString();
    // Twelve digits for the six time bytes, plus the dash after the fourth byte.
    EXPECT_EQ(text.substr(0, 13), "01956126-F095");
    EXPECT_EQ(text[14], '7');
    // Character 19 is the high digit of byte 8; its bits are 10xx, which leaves 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
}

TEST(UUIDTimeOrdered, OrdersByCreationTime) {
    std::vector<UUID> ids;
    // Steps of 3 ms keep neighbours on different milliseconds even if rounding in the double
    // shifts one of them by a millisecond.
    for (int ms = 0; ms < 50; ms += 3) ids.push_back(UUID::timeOrdered(Date{kSomeTime + ms / 1000.0}));
    for (std::size_t i = 1; i < ids.size(); ++i) {
        // The time bytes alone must rise; otherwise the random bits could produce the right order
        // by luck.
        EXPECT_LT(std::vector<std::uint8_t>(ids[i - 1].bytes.begin(), ids[i - 1].bytes.begin() + 6),
                  std::vector<std::uint8_t>(ids[i].bytes.begin(), ids[i].bytes.begin() + 6));
        EXPECT_LT(ids[i - 1], ids[i]);
        // Text sorts like the bytes because the dashes are at fixed places and, in ASCII, the
        // digits come before the upper-case letters.
        EXPECT_LT(ids[i - 1].uuidString(), ids[i].uuidString());
    }
}

TEST(UUIDTimeOrdered, FillsTheRestFromTheRandomSource) {
    auto make = [](std::uint64_t seed) {
        // The returned identifier is made before this scope ends, so it draws from the seeded
        // source.
        const ScopedInstall source(&RandomSource::install, std::make_shared<SeededRandomSource>(seed));
        return UUID::timeOrdered(Date{kSomeTime});
    };
    EXPECT_EQ(make(1), make(1));
    EXPECT_NE(make(1), make(2));
    // Same millisecond: only the random bits tell them apart.
    std::set<UUID> distinct;
    // 74 random bits remain beside the version and variant, so a repeat among 100 is negligible.
    for (int i = 0; i < 100; ++i) distinct.insert(UUID::timeOrdered(Date{kSomeTime}));
    EXPECT_EQ(distinct.size(), 100u);
}

TEST(UUIDRandom, IsVersionFour) {
    const UUID id = UUID::random();
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] >> 6, 0b10);
    EXPECT_NE(id, UUID::random());
}

TEST(UUIDString, WritesUpperCaseAndParsesEitherCase) {
    const auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::fromString(id->uuidString()), id);
    EXPECT_EQ(UUID{}.uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUIDString, RefusesOtherForms) {
    // In turn: empty, no dashes, one digit short, one too many, a wrong character at a dash
    // position, a dash one place early, a non-hex letter, and braces.
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                             "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
        EXPECT_EQ(UUID::fromString(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quillet
