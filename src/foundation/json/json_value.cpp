/*
 * Converts JSONValue to and from nlohmann trees and JSON text, builds it from untyped graphs, and
 * gives it equality, hashing and debug text. Text enters through parse, which builds an nlohmann
 * tree and hands it to decode; serialized goes back through encode. Encoding and decoding recurse
 * with one shared CodingPath, pushed before a child and popped after it, so an error can tell
 * where it arose. The fromAny overloads keep no path and answer what they cannot represent with
 * InitializationError. The init functions at the end read typed values back out.
 */
#include "foundation/json/json_value.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/date.h"
#include "foundation/debug_description.h"
#include "foundation/json/coding_error.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "foundation/json/json_parse_error.h"
#include "foundation/json/json_value_convertible.h"

namespace quillet {

namespace {

// Names an array element in a coding path, so the fourth element appears as "Index 3".
std::string indexKey(std::size_t i) { return "Index " + std::to_string(i); }

// Decides which numbers are written through integerValue. A type in neither this list nor the
// floating one, such as 7, makes encodeNumber throw.
bool isIntegerType(int type) {
    return (type >= 1 && type <= 4) || (type >= 8 && type <= 11) || type == 14 || type == 15;
}

bool isFloatingType(int type) { return type == 5 || type == 6 || type == 12 || type == 13 || type == 16; }

nlohmann::json encodeValue(const JSONValue& value, CodingPath& path);

nlohmann::json encodeNumber(const NSNumber& number, const CodingPath& path) {
    // Must come before the type checks: a Boolean number object is to be written as true or false,
    // not as 1 or 0.
    if (number.isBool()) return number.boolValue();
    const int type = number.type();
    if (isIntegerType(type)) return number.integerValue();
    if (isFloatingType(type)) {
        const double d = number.doubleValue();
        // JSON has no spelling for these; the platform's encoder refuses them too.
        if (!std::isfinite(d)) {
            throw EncodingError::invalidValue(number.debugDescription(), path,
                                              "Unable to encode " + number.debugDescription() + " directly in JSON.");
        }
        return d;
    }
    throw EncodingError::invalidValue(number.debugDescription(), path, "Unsupported NSNumber type");
}

// The path belongs to the caller and must have its old length again on normal return. When a child
// throws, the pop is skipped, which does no harm because the path is a local of JSONValue::encode
// and dies with the call.
nlohmann::json encodeValue(const JSONValue& value, CodingPath& path) {
    switch (value.kind()) {
        case JSONValue::Kind::string:
            return *value.stringValue();
        case JSONValue::Kind::number:
            return encodeNumber(*value.numberValue(), path);
        case JSONValue::Kind::object: {
            // Starts as an explicit object, since a default-made json is null and an empty
            // dictionary would then be written as null instead of {}.
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, element] : *value.objectValue()) {
                path.push_back(key);
                out[key] = encodeValue(element, path);
                path.pop_back();
            }
            return out;
        }
        case JSONValue::Kind::array: {
            // Explicit for the same reason: an empty array has to come out as [].
            nlohmann::json out = nlohmann::json::array();
            const auto& array = *value.arrayValue();
            for (std::size_t i = 0; i < array.size(); ++i) {
                path.push_back(indexKey(i));
                out.push_back(encodeValue(array[i], path));
                path.pop_back();
            }
            return out;
        }
        case JSONValue::Kind::boolean:
            return *value.boolValue();
        case JSONValue::Kind::null:
            return nullptr;
    }
    return nullptr;
}

// Walks the tree by its stored type and normalises numbers on the way: whatever fits a signed
// 64-bit integer exactly becomes one, and the rest become doubles. The path serves both as the
// error location and as the depth counter, so each push needs its pop before the next sibling.
JSONValue decodeValue(const nlohmann::json& json, CodingPath& path) {
    using T = nlohmann::json::value_t;
    // The path grows by one per level, so its length is the depth of this container.
    if ((json.is_array() || json.is_object()) && path.size() >= JSONValue::maximumNestingDepth) {
        // The outermost container sees length 0, so 512 nested containers pass and the 513th is
        // refused. A scalar inside the 512th is still accepted.
        throw DecodingError::dataCorrupted(path, "Too many nested arrays or dictionaries");
    }
    switch (json.type()) {
        case T::string:
            return JSONValue(json.get_ref<const std::string&>());
        case T::boolean:
            return JSONValue(json.get<bool>());
        case T::number_integer:
            return JSONValue(NSNumber::withLongLong(json.get<std::int64_t>()));
        // The parser stores non-negative integers as unsigned, so an ordinary 5 arrives here and
        // not in the case above.
        case T::number_unsigned: {
            // Past INT64_MAX the 64-bit attempt fails and the double attempt takes it.
            const auto u = json.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
                return JSONValue(NSNumber::withLongLong(static_cast<std::int64_t>(u)));
            }
            // Precision may be lost: 18446744073709551615 becomes the double 18446744073709551616.
            return JSONValue(NSNumber::withDouble(static_cast<double>(u)));
        }
        case T::number_float: {
            // The 64-bit attempt takes a whole number written as 1.0 or 1e2.
            const double d = json.get<double>();
            // The upper bound is exclusive because 2^63 does not fit a signed 64-bit integer and
            // casting it would be undefined, while -2^63 fits exactly. So 1e2 becomes the integer
            // 100, and 2.5 and 1e300 stay doubles.
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                return JSONValue(NSNumber::withLongLong(static_cast<std::int64_t>(d)));
            }
            return JSONValue(NSNumber::withDouble(d));
        }
        case T::array: {
            JSONValue::Array array;
            array.reserve(json.size());
            std::size_t i = 0;
            for (const auto& element : json) {
                path.push_back(indexKey(i++));
                array.push_back(decodeValue(element, path));
                path.pop_back();
            }
            return JSONValue(std::move(array));
        }
        case T::object: {
            JSONValue::Object object;
            for (const auto& [key, element] : json.items()) {
                path.push_back(key);
                object.emplace(key, decodeValue(element, path));
                path.pop_back();
            }
            return JSONValue(std::move(object));
        }
        case T::null:
            return JSONValue();
        // These two have no JSONValue case and leave the switch for the throw below it.
        case T::binary:
        case T::discarded:
            break;
    }
    throw DecodingError::dataCorrupted(path, "JSONValue cannot be decoded");
}

}  // namespace

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> pairs) {
    Object object;
    // Assigning, where emplace would keep the first value, lets the last of several equal keys
    // win.
    for (const auto& [key, value] : pairs) object.insert_or_assign(key, value);
    return JSONValue(std::move(object));
}

// The variant compares the active case before the payload, so number 1 and true differ.
bool operator==(const JSONValue& a, const JSONValue& b) { return a.storage_ == b.storage_; }

// Has to agree with operator==: equal values must feed the hasher the same sequence. The case
// index goes first, which separates values of different cases even where their payloads would hash
// alike.
void JSONValue::hash(Hasher& hasher) const {
    hasher.combine(storage_.index());
    switch (kind()) {
        case Kind::string:
            hasher.combine(std::hash<std::string>{}(*stringValue()));
            break;
        case Kind::number:
            hasher.combine(numberValue()->hash());
            break;
        case Kind::object: {
            // Order-independent: each pair hashed alone, the results combined by xor.
            std::uint64_t combined = 0;
            // Keys in a map are unique, so the same pair cannot occur twice and cancel itself out
            // in the xor.
            for (const auto& [key, value] : *objectValue()) {
                Hasher pair;
                pair.combine(std::hash<std::string>{}(key));
                value.hash(pair);
                combined ^= pair.finalize();
            }
            hasher.combine(combined);
            break;
        }
        case Kind::array: {
            const auto& array = *arrayValue();
            // The length marks where a nested array ends, so [[1],[2]] and [[1,2]] feed different
            // sequences. Elements share the one hasher, which makes their order count.
            hasher.combine(array.size());
            for (const auto& element : array) element.hash(hasher);
            break;
        }
        case Kind::boolean:
            hasher.combine(*boolValue() ? 1 : 0);
            break;
        case Kind::null:
            break;
    }
}

std::size_t JSONValue::hashValue() const {
    Hasher hasher;
    hash(hasher);
    return hasher.finalize();
}

std::string JSONValue::debugDescription() const {
    switch (kind()) {
        case Kind::string:
            return detail::quotedDebugString(*stringValue());
        case Kind::number:
            return numberValue()->debugDescription();
        case Kind::object:
            // The namespace must be spelled out: inside the class the plain name finds this
            // member, which takes no arguments and hides the free functions.
            return quillet::debugDescription(*objectValue());
        case Kind::array:
            return quillet::debugDescription(*arrayValue());
        case Kind::boolean:
            return *boolValue() ? "true" : "false";
        case Kind::null:
            return "null";
    }
    return "null";
}

JSONValue JSONValue::decode(const nlohmann::json& json) {
    CodingPath path;
    return decodeValue(json, path);
}

nlohmann::json JSONValue::encode() const {
    CodingPath path;
    return encodeValue(*this, path);
}

// Fails in two ways, both as DecodingError: malformed text is translated from the parser's
// exception, while a well-formed tree that decode refuses, for example for its depth, throws with
// the path to the place.
JSONValue JSONValue::parse(std::string_view text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw detail::jsonParseError(e);
    }
    return decode(json);
}

// The result is compact, on one line. A NaN or infinite number anywhere in the value makes encode
// throw before any text is produced.
std::string JSONValue::serialized() const {
    // Texts that are not UTF-8 cannot be spelled in JSON; their bad bytes become U+FFFD.
    return encode().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Tests the held type one candidate at a time. std::any_cast matches exact types and never
// converts, so int, long and long long each need a line, and a type not listed, such as short,
// ends at the throw.
JSONValue JSONValue::fromAny(const std::any& value) {
    if (!value.has_value()) return JSONValue();
    if (value.type() == typeid(NSNull) || value.type() == typeid(std::nullptr_t)) return JSONValue();
    if (const auto* optional = std::any_cast<std::optional<std::any>>(&value)) {
        // Unwraps one layer and starts again, so optionals nested in optionals are resolved too.
        return *optional ? fromAny(**optional) : JSONValue();
    }
    if (const auto* number = std::any_cast<NSNumber>(&value)) {
        // A Boolean number object becomes the Boolean case, so it equals a plain true or false.
        return number->isBool() ? JSONValue(number->boolValue()) : JSONValue(*number);
    }
    // Built-in numbers arrive as the number objects they would be bridged to.
    if (const auto* i = std::any_cast<int>(&value)) return JSONValue(NSNumber::withInteger(*i));
    if (const auto* l = std::any_cast<long>(&value)) return JSONValue(NSNumber::withInteger(*l));
    if (const auto* ll = std::any_cast<long long>(&value)) return JSONValue(NSNumber::withInteger(*ll));
    if (const auto* u = std::any_cast<unsigned>(&value)) return JSONValue(NSNumber::withUnsignedInteger(*u));
    if (const auto* ul = std::any_cast<unsigned long>(&value)) return JSONValue(NSNumber::withUnsignedInteger(*ul));
    if (const auto* ull = std::any_cast<unsigned long long>(&value)) {
        return JSONValue(NSNumber::withUnsignedInteger(*ull));
    }
    if (const auto* d = std::any_cast<double>(&value)) return JSONValue(NSNumber::withDouble(*d));
    if (const auto* f = std::any_cast<float>(&value)) return JSONValue(NSNumber::withFloat(*f));
    if (const auto* s = std::any_cast<std::string>(&value)) return JSONValue(*s);
    // A null pointer has to be caught here, since the constructor builds a std::string from it.
    if (const auto* c = std::any_cast<const char*>(&value)) return *c ? JSONValue(*c) : JSONValue();
    if (const auto* b = std::any_cast<bool>(&value)) return JSONValue(*b);
    if (const auto* array = std::any_cast<std::vector<std::any>>(&value)) {
        Array out;
        out.reserve(array->size());
        // One element that cannot be represented throws and abandons the whole conversion; nothing
        // is skipped.
        for (const auto& element : *array) out.push_back(fromAny(element));
        return JSONValue(std::move(out));
    }
    if (const auto* dictionary = std::any_cast<std::map<std::string, std::any>>(&value)) {
        Object out;
        for (const auto& [key, element] : *dictionary) out.emplace(key, fromAny(element));
        return JSONValue(std::move(out));
    }
    if (const auto* json = std::any_cast<JSONValue>(&value)) return *json;
    if (const auto* date = std::any_cast<Date>(&value)) return jsonValue(*date);
    if (auto url = jsonValueIfURL(value)) return *std::move(url);
    if (const auto* convertible = std::any_cast<std::shared_ptr<const JSONValueConvertible>>(&value)) {
        // A null shared pointer falls through to the throw at the end, unlike an empty optional,
        // which becomes null.
        if (*convertible) return (*convertible)->jsonValue();
    }
    if (const auto* convertible = std::any_cast<std::shared_ptr<JSONValueConvertible>>(&value)) {
        if (*convertible) return (*convertible)->jsonValue();
    }
    throw InitializationError();
}

namespace {

// Unlike decodeValue it keeps the parser's number type: 1.0 stays a double here but becomes the
// integer 1 there. Depth is an explicit argument because there is no path to measure; the
// outermost container has depth 0, so the limit falls at the same level in both.
JSONValue fromParsed(const nlohmann::json& value, std::size_t depth) {
    using T = nlohmann::json::value_t;
    if ((value.is_array() || value.is_object()) && depth >= JSONValue::maximumNestingDepth) {
        throw JSONValue::InitializationError();
    }
    switch (value.type()) {
        case T::null:
            return JSONValue();
        case T::boolean:
            return JSONValue(value.get<bool>());
        case T::number_integer:
            return JSONValue(NSNumber::withLongLong(value.get<std::int64_t>()));
        case T::number_unsigned:
            return JSONValue(NSNumber::withUnsignedInteger(value.get<std::uint64_t>()));
        case T::number_float:
            return JSONValue(NSNumber::withDouble(value.get<double>()));
        case T::string:
            return JSONValue(value.get_ref<const std::string&>());
        case T::array: {
            JSONValue::Array out;
            out.reserve(value.size());
            for (const auto& element : value) out.push_back(fromParsed(element, depth + 1));
            return JSONValue(std::move(out));
        }
        case T::object: {
            JSONValue::Object out;
            for (const auto& [key, element] : value.items()) out.emplace(key, fromParsed(element, depth + 1));
            return JSONValue(std::move(out));
        }
        case T::binary:
        case T::discarded:
            break;
    }
    throw JSONValue::InitializationError();
}

}  // namespace

JSONValue JSONValue::fromAny(const nlohmann::json& value) { return fromParsed(value, 0); }

// Uses the default formatter, which writes no fraction: a time of 12:00:00.75 is stored as
// 12:00:00 and the rest is lost.
JSONValue jsonValue(Date date) { return JSONValue(jsonDateFormatter().string(date)); }

// An absent value and one of another case both give nullopt. Nothing is converted, so the number 5
// does not become the text "5"; the overloads below follow the same rule.
std::optional<std::string> JSONValueHydratable<std::string>::init(const std::optional<JSONValue>& json) {
    if (json && json->stringValue()) return *json->stringValue();
    return std::nullopt;
}

std::optional<double> JSONValueHydratable<double>::init(const std::optional<JSONValue>& json) {
    if (json && json->numberValue()) return json->numberValue()->doubleValue();
    return std::nullopt;
}

std::optional<std::int64_t> JSONValueHydratable<std::int64_t>::init(const std::optional<JSONValue>& json) {
    // Only the case is checked here; how a fractional number becomes an integer is left to
    // NSNumber.
    if (json && json->numberValue()) return json->numberValue()->longLongValue();
    return std::nullopt;
}

std::optional<bool> JSONValueHydratable<bool>::init(const std::optional<JSONValue>& json) {
    // Numbers are not read as truth values: 1 gives nullopt, not true.
    if (json && json->boolValue()) return *json->boolValue();
    return std::nullopt;
}

}  // namespace quillet
