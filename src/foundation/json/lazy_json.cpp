/*
 * Turns a LazyJSON's text into an object on demand. Hashing and describing both go through
 * resolved, which copies an object already parsed or runs parseObject; a std::exception raised
 * there goes to the shared reporter and yields an empty object. No parse result is kept, so each
 * call on unparsed text parses again and reports a failure again.
 */
#include "foundation/json/lazy_json.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "foundation/json/coding_error.h"
#include "foundation/json/json_parse_error.h"

namespace quillet {

namespace {

std::atomic<LazyJSON::ErrorReporter> errorReporter{nullptr};

JSONValue::Object parseObject(const std::string& text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw detail::jsonParseError(e);
    }
    // The platform's parser without options takes only an array or an object at the top.
    if (!json.is_object() && !json.is_array()) {
        throw DecodingError::dataCorrupted(
            {}, "JSON text did not start with array or object and option to allow fragments not set.");
    }
    JSONValue::Object object;
    if (!json.is_object()) return object;
    for (const auto& [key, value] : json.items()) object.emplace(key, JSONValue::fromAny(value));
    return object;
}

}  // namespace

JSONValue::Object LazyJSON::resolved() const {
    if (const auto* object = std::get_if<JSONValue::Object>(&storage)) return *object;
    const std::string& text = std::get<Unparsed>(storage).text;
    if (text.empty()) return {};
    try {
        return parseObject(text);
    } catch (const std::exception& error) {
        // A single load makes the null test and the call use the same pointer, even if
        // setErrorReporter runs in between.
        if (auto reporter = errorReporter.load()) reporter(error);
        return {};
    }
}

// Hashing the resolved object agrees with operator==: empty text and "{}" hash alike.
std::size_t LazyJSON::hashValue() const {
    Hasher hasher;
    JSONValue(resolved()).hash(hasher);
    return hasher.finalize();
}

std::string LazyJSON::debugDescription() const { return JSONValue(resolved()).debugDescription(); }

void LazyJSON::setErrorReporter(ErrorReporter reporter) { errorReporter.store(reporter); }

}  // namespace quillet
