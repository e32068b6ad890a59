/*
 * Pins down the date formatters first, then the strategies built on them. The formatter tests fix
 * the written text, the millisecond round trip and the refused forms; the strategy tests go
 * through the encode and decode functions and check the kind and wording of errors.
 */
#include "foundation/json/json_date_strategies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "foundation/json/coding_error.h"
#include "foundation/json/iso8601_date_formatter.h"

namespace quillet {
namespace {

constexpr double kNoon = 1765800000.0;  // 2025-12-15T12:00:00Z

TEST(ISO8601DateFormatterTest, WritesTheInternetForms) {
    struct Case {
        const ISO8601DateFormatter& formatter;
        double seconds;
        const char* text;
    };
    // The table below holds its formatters by reference, so these two must be locals that outlive
    // it.
    const ISO8601DateFormatter eastOfUTC(ISO8601DateFormatter::withInternetDateTime, 3600);
    const ISO8601DateFormatter westOfUTC(ISO8601DateFormatter::withInternetDateTime, -(5 * 3600 + 30 * 60));
    // Fractions are cut and not rounded: .9996 gives .999 and never carries into the next second.
    // Before 1970 the cut goes towards the earlier time, so -0.0005 lands in the last millisecond
    // of 1969.
    const Case cases[] = {
        {iso8601PlainFormatter(), kNoon, "2025-12-15T12:00:00Z"},
        {iso8601FractionalFormatter(), kNoon, "2025-12-15T12:00:00.000Z"},
        {iso8601FractionalFormatter(), kNoon + 0.5, "2025-12-15T12:00:00.500Z"},
        {iso8601FractionalFormatter(), kNoon + 0.0125, "2025-12-15T12:00:00.012Z"},
        {iso8601FractionalFormatter(), kNoon + 0.9996, "2025-12-15T12:00:00.999Z"},
        {iso8601PlainFormatter(), kNoon + 0.9996, "2025-12-15T12:00:00Z"},
        {iso8601FractionalFormatter(), -0.0005, "1969-12-31T23:59:59.999Z"},
        {jsonDateFormatter(), kNoon + 0.75, "2025-12-15T12:00:00Z"},
        {eastOfUTC, kNoon, "2025-12-15T13:00:00+01:00"},
        {westOfUTC, kNoon, "2025-12-15T06:30:00-05:30"},
        {iso8601PlainFormatter(), -1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.formatter.string(Date{c.seconds}), c.text) << c.text;
}

// Every three-digit time written back reads as the digits it was read from.
TEST(ISO8601DateFormatterTest, MillisecondsReadBackAsWritten) {
    // All thousand values are tried because a double of this size holds most decimal fractions
    // only approximately. One stored slightly below its millisecond would come back one lower if
    // the formatter simply cut it.
    for (int ms = 0; ms < 1000; ++ms) {
        char text[64];
        std::snprintf(text, sizeof text, "2025-12-15T12:00:00.%03dZ", ms);
        const auto date = iso8601FractionalFormatter().date(text);
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(iso8601FractionalFormatter().string(*date), text);
    }
}

TEST(ISO8601DateFormatterTest, ReadsOnlyItsOwnForm) {
    EXPECT_EQ(iso8601PlainFormatter().date("2025-12-15T12:00:00Z"), Date{kNoon});
    EXPECT_EQ(iso8601PlainFormatter().date("2025-12-15T13:00:00+01:00"), Date{kNoon});
    EXPECT_EQ(iso8601PlainFormatter().date("2025-12-15T13:00:00+0100"), Date{kNoon});
    EXPECT_EQ(iso8601PlainFormatter().date("2025-12-15T12:00:00.250Z"), std::nullopt);
    EXPECT_EQ(iso8601FractionalFormatter().date("2025-12-15T12:00:00Z"), std::nullopt);
    // Reading takes a two-digit fraction although writing gives three. The assertion also guards
    // the dereference that follows.
    ASSERT_TRUE(iso8601FractionalFormatter().date("2025-12-15T12:00:00.25Z"));
    EXPECT_DOUBLE_EQ(iso8601FractionalFormatter().date("2025-12-15T12:00:00.25Z")->timeIntervalSince1970, kNoon + 0.25);
    // In turn: no time, a day February lacks, hour 24, no offset, trailing characters, no text at
    // all.
    for (const char* bad : {"2025-12-15", "2025-02-30T00:00:00Z", "2025-12-15T24:00:00Z", "2025-12-15T12:00:00",
                            "2025-12-15T12:00:00Zjunk", ""}) {
        EXPECT_EQ(iso8601PlainFormatter().date(bad), std::nullopt) << bad;
    }
}

TEST(JSONDateStrategiesTest, FractionalEncodingAlwaysHasThreeDigits) {
    EXPECT_EQ(DateEncodingStrategy::iso8601Fractional().encode(Date{kNoon}), "2025-12-15T12:00:00.000Z");
    EXPECT_EQ(DateEncodingStrategy::iso8601Fractional().encode(Date{kNoon + 0.123}), "2025-12-15T12:00:00.123Z");
}

TEST(JSONDateStrategiesTest, FlexibleDecodingReadsBothForms) {
    const auto& decode = DateDecodingStrategy::iso8601Flexible().decode;
    // The literal converts to a JSON string value; it is not parsed as JSON text.
    EXPECT_EQ(decode("2025-12-15T12:00:00Z"), Date{kNoon});
    EXPECT_DOUBLE_EQ(decode("2025-12-15T12:00:00.500Z").timeIntervalSince1970, kNoon + 0.5);
}

TEST(JSONDateStrategiesTest, FlexibleDecodingNamesTheTextItRejects) {
    const auto& decode = DateDecodingStrategy::iso8601Flexible().decode;
    try {
        decode("2025-12-15");
        // Reached only if decode returned normally; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.debugDescription(), "Invalid date: 2025-12-15");
    }
    EXPECT_THROW(decode(nlohmann::json(12)), DecodingError);
}

TEST(JSONDateStrategiesTest, TheDefaultFormIsSecondsSince2001BothWays) {
    // 978307200 is the start of 2001 in seconds since 1970, so this date is 12.5 in the encoded
    // form.
    const Date date = Date{978307200.0 + 12.5};
    EXPECT_EQ(DateEncodingStrategy::secondsSinceReferenceDate().encode(date), nlohmann::json(12.5));
    EXPECT_EQ(DateDecodingStrategy::secondsSinceReferenceDate().decode(nlohmann::json(-1.25)),
              Date{978307200.0 - 1.25});
    EXPECT_EQ(DateDecodingStrategy::secondsSinceReferenceDate().decode(nlohmann::json(3)), Date{978307203.0});
    // A number in quotes is still a string and is refused, not converted.
    EXPECT_THROW(DateDecodingStrategy::secondsSinceReferenceDate().decode(nlohmann::json("12.5")), DecodingError);
}

}  // namespace
}  // namespace quillet
