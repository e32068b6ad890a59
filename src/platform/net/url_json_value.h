// The URL rows of the two JSON conversion interfaces: a URL is JSON text holding its
// absoluteString, and JSON text that parses as a URL (as URL::string reads it, with the
// platform's default of encoding invalid characters) hydrates to one.
#pragma once

#include <optional>

#include "foundation/json/json_value_convertible.h"
#include "platform/net/url.h"

namespace quillet {

inline JSONValue jsonValue(const URL& url) { return JSONValue(url.absoluteString()); }

template <>
struct JSONValueHydratable<URL> {
    static std::optional<URL> init(const std::optional<JSONValue>& json) {
        if (!json || !json->stringValue()) return std::nullopt;
        return URL::string(*json->stringValue());
    }
};

}  // namespace quillet
