// How dates travel through JSON coding: written as ISO 8601 text with milliseconds, read
// with or without them. The analytics encoder and decoder use these shared strategies.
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
};

struct DateEncodingStrategy {
    std::function<nlohmann::json(Date)> encode;

    // Always three fractional digits.
    static const DateEncodingStrategy& iso8601Fractional();
};

}  // namespace quillet
