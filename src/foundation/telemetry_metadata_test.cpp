#include "foundation/telemetry_metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {
namespace {

struct Reading {
    std::string text;
    TelemetryMetadata<std::optional<std::int64_t>> count;
    friend bool operator==(const Reading&, const Reading&) = default;
};

TEST(TelemetryMetadataTest, StructuresIgnoreItButPlainValuesAreComparedForReal) {
    Reading a{"abc", {}};
    Reading b{"abc", {}};
    a.count = 3;
    b.count = 900;
    EXPECT_EQ(a, b) << "only the exempt field differs";
    b.text = "abd";
    EXPECT_NE(a, b);

    // Against a plain value the held one decides.
    EXPECT_TRUE(a.count == std::optional<std::int64_t>(3));
    EXPECT_FALSE(a.count == std::optional<std::int64_t>(4));
    EXPECT_FALSE(a.count == std::nullopt);
    EXPECT_TRUE(a.count);
    a.count = std::nullopt;
    EXPECT_TRUE(a.count == std::nullopt);
    EXPECT_FALSE(a.count);
    EXPECT_EQ(a.count->value_or(7), 7);
}

}  // namespace
}  // namespace quillet
