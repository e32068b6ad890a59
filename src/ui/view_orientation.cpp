/*
 * Turns an orientation into a JSON object with one key and back again. Decoding walks every key,
 * counts those that name a case, then requires the matched key's value to be an object; a failure
 * carries the coding path where it arose.
 */
#include "ui/view_orientation.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quillet {

namespace {

void requireObject(const nlohmann::json& value, const CodingPath& codingPath) {
    if (value.is_object()) return;
    throw DecodingError::typeMismatch(codingPath, std::string("Expected to decode Dictionary<String, Any> but found ") +
                                                      (value.is_null() ? "null" : value.type_name()) + " instead.");
}

}  // namespace

nlohmann::json NSViewOrientationCoding::encode(NSViewOrientation orientation) {
    nlohmann::json out = nlohmann::json::object();
    out[std::string(codingKeys.stringValue(orientation))] = nlohmann::json::object();
    return out;
}

NSViewOrientation NSViewOrientationCoding::decode(const nlohmann::json& value, const CodingPath& codingPath) {
    requireObject(value, codingPath);
    std::optional<NSViewOrientation> found;
    std::string foundKey;
    int count = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (const auto key = codingKeys.key(it.key())) {
            ++count;
            found = key;
            foundKey = it.key();
        }
    }
    // Unknown keys never raise the count, so {"vertical":{},"extra":1} gives 1 and passes, while
    // {} gives 0 and both case names together give 2. Past this check found and foundKey are set,
    // which the lines below rely on.
    if (count != 1) {
        throw DecodingError::typeMismatch(codingPath, "Invalid number of keys found, expected one.");
    }
    CodingPath nested = codingPath;
    nested.push_back(foundKey);
    requireObject(value.at(foundKey), nested);
    return *found;
}

}  // namespace quillet
