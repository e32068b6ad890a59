// ISO8601DateFormatter: the platform's NSISO8601DateFormatter for the internet date-time
// forms the program writes and reads (with or without fractional seconds, any fixed offset).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"

namespace quillet {

class ISO8601DateFormatter {
public:
    // The platform's option bits.
    enum Options : unsigned {
        withYear = 1,
        withMonth = 2,
        withDay = 16,
        withTime = 32,
        withTimeZone = 64,
        withSpaceBetweenDateAndTime = 128,
        withDashSeparatorInDate = 256,
        withColonSeparatorInTime = 512,
        withColonSeparatorInTimeZone = 1024,
        withFractionalSeconds = 2048,
        withFullDate = 275,
        withFullTime = 1632,
        withInternetDateTime = 1907,
    };

    // The platform's defaults: internet date-time in UTC.
    explicit ISO8601DateFormatter(unsigned options = withInternetDateTime, int secondsFromGMT = 0)
        : options_(options), secondsFromGMT_(secondsFromGMT) {}

    unsigned formatOptions() const { return options_; }
    int secondsFromGMT() const { return secondsFromGMT_; }

    // Fractional seconds are written as three digits of milliseconds; a zero offset as "Z".
    std::string string(Date date) const;

    // The text in exactly the form the options describe (fractional seconds required when
    // asked for, refused otherwise); an offset may be "Z", "+hh:mm", "+hhmm" or "+hh".
    std::optional<Date> date(std::string_view text) const;

private:
    unsigned options_;
    int secondsFromGMT_;
};

// Internet date-time with fractional seconds (options 3955), UTC.
const ISO8601DateFormatter& iso8601FractionalFormatter();
// Internet date-time without fractional seconds (options 1907), UTC.
const ISO8601DateFormatter& iso8601PlainFormatter();
// The default formatter, used by the Date conformance of JSONValueConvertible.
const ISO8601DateFormatter& jsonDateFormatter();

}  // namespace quillet
