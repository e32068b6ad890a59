// How dates travel through JSON coding: written as ISO 8601 text with milliseconds, read
// with or without them, or as the platform's default number of seconds since 2001. The
// analytics encoder and decoder and the recycle bin use these shared strategies.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>

#include "foundation/date.h"

namespace quillet {

struct DateDecodingStrategy {
    // Reads one JSON value as a date; throws DecodingError when it cannot.
    std::function<Date(const nlohmann::json&)> decode;

    // Fractional seconds first, then without; else "Invalid date: " and the text as read.
    static const DateDecodingStrategy& iso8601Flexible();
    // A number of seconds since 2001, the platform's default.
    static const DateDecodingStrategy& secondsSinceReferenceDate();
};

struct DateEncodingStrategy {
    std::function<nlohmann::json(Date)> encode;

    // Always three fractional digits.
    static const DateEncodingStrategy& iso8601Fractional();
    // Seconds since 2001 as a number, the platform's default.
    static const DateEncodingStrategy& secondsSinceReferenceDate();
};

}  // namespace quillet
