#include "foundation/json/lazy_json.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "diagnostics/logging/log.h"
#include "foundation/json/coding_error.h"
#include "foundation/test_helper.h"

namespace quillet {

namespace {

std::atomic<LazyJSON::ErrorReporter> errorReporter{nullptr};

JSONValue::Object parseObject(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text);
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
        Log::log(LogLevel::error, [&] { return std::string("LazyJSON could not parse its text: ") + error.what(); });
        if (!TestHelper::isRunningTests()) {
            if (auto reporter = errorReporter.load()) reporter(error);
        }
        return {};
    }
}

std::size_t LazyJSON::hashValue() const {
    Hasher hasher;
    JSONValue(resolved()).hash(hasher);
    return hasher.finalize();
}

std::string LazyJSON::debugDescription() const { return JSONValue(resolved()).debugDescription(); }

void LazyJSON::setErrorReporter(ErrorReporter reporter) { errorReporter.store(reporter); }

}  // namespace quillet
