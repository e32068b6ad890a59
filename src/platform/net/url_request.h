// URLRequest and HTTPURLResponse: one HTTP request as the URL loading system takes it, and
// the response it gives. Header field names compare without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/bytes.h"
#include "platform/net/url.h"

namespace quillet {

// Header fields in the order they were set or received; a name appears once when set
// through setValue, as often as the server sent it otherwise.
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // The fields of that name, compared without regard to ASCII case, joined by ", " as the
    // platform joins repeated fields; none when there is none.
    std::optional<std::string> value(std::string_view name) const;
    // Replaces every field of that name (none: removes them).
    void setValue(std::optional<std::string> value, std::string_view name);
    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

private:
    std::vector<Field> fields_;
};

struct URLRequest {
    // The platform's cache policies; the transports load every request from the origin.
    enum class CachePolicy { useProtocolCachePolicy = 0, reloadIgnoringLocalCacheData = 1 };

    URL url;
    std::string httpMethod = "GET";
    std::optional<Bytes> httpBody;
    HTTPHeaderFields headers;
    // Seconds for the whole transfer; none: the session's timeoutIntervalForRequest.
    std::optional<double> timeoutInterval;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;

    explicit URLRequest(URL u) : url(std::move(u)) {}

    std::optional<std::string> value(std::string_view field) const { return headers.value(field); }
    void setValue(std::optional<std::string> value, std::string_view field) {
        headers.setValue(std::move(value), field);
    }
};

struct HTTPURLResponse {
    URL url;  // the last one, after redirects
    std::int64_t statusCode = 0;
    HTTPHeaderFields headers;

    std::optional<std::string> value(std::string_view forHTTPHeaderField) const {
        return headers.value(forHTTPHeaderField);
    }
};

}  // namespace quillet
