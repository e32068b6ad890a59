// The URL's JSON forms, which the foundation's JSON declares: text as URL::absoluteString
// writes it and URL::string reads it.
#include <any>
#include <optional>

#include "foundation/json/json_value_convertible.h"
#include "platform/net/url.h"

namespace quillet {

JSONValue jsonValue(const URL& url) { return JSONValue(url.absoluteString()); }

std::optional<JSONValue> jsonValueIfURL(const std::any& value) {
    if (const auto* url = std::any_cast<URL>(&value)) return jsonValue(*url);
    return std::nullopt;
}

std::optional<URL> JSONValueHydratable<URL>::init(const std::optional<JSONValue>& json) {
    if (!json || !json->stringValue()) return std::nullopt;
    return URL::string(*json->stringValue());
}

}  // namespace quillet
