// JSONValue: the program's in-memory model of one JSON value, used for analytics
// attributes, telemetry and server defaults. Parsing and writing go through nlohmann-json.
#pragma once

#include <any>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/error.h"
#include "foundation/json/hasher.h"
#include "foundation/json/ns_number.h"

namespace quillet {

// The platform's NSNull: an explicit null inside an untyped container.
struct NSNull {
    friend bool operator==(NSNull, NSNull) { return true; }
};

class JSONValue {
public:
    // Unordered in meaning (equality and hashing ignore order); kept sorted for stable output.
    using Object = std::map<std::string, JSONValue>;
    using Array = std::vector<JSONValue>;

    // The cases in their order; the order is the case index that hashing feeds first.
    enum class Kind { string = 0, number = 1, object = 2, array = 3, boolean = 4, null = 5 };

    // Thrown by fromAny for a value it cannot represent.
    class InitializationError : public Error {
    public:
        InitializationError() : Error("JSONValue.InitializationError") {}
    };

    JSONValue() : storage_(std::monostate{}) {}
    JSONValue(std::nullptr_t) : storage_(std::monostate{}) {}
    JSONValue(NSNull) : storage_(std::monostate{}) {}
    JSONValue(bool value) : storage_(value) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    JSONValue(NSNumber number) : storage_(number) {}
    JSONValue(double value) : storage_(NSNumber::withDouble(value)) {}
    // Integer literals hold an integer number.
    template <class T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        JSONValue(T value)
        : storage_(NSNumber::withInteger(value)) {}
    JSONValue(Object object) : storage_(std::move(object)) {}
    JSONValue(Array array) : storage_(std::move(array)) {}

    // Literal forms. In an object literal a repeated key keeps the later value.
    static JSONValue array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> pairs);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The payload when the value is of that case, else null.
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const NSNumber* numberValue() const { return std::get_if<NSNumber>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }

    // Same case and equal payloads; a number never equals a Boolean.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

    void hash(Hasher& hasher) const;
    std::size_t hashValue() const;

    // Texts quoted and escaped, dictionaries and arrays in Swift's debug form, "null".
    std::string debugDescription() const;

    // Arrays and objects nested deeper than this are refused: decoding recurses per level,
    // and text from outside must not be able to exhaust the stack.
    static constexpr std::size_t maximumNestingDepth = 512;

    // One JSON value, tried in order as text, Boolean, 64-bit integer, double, array,
    // object and null; throws DecodingError "JSONValue cannot be decoded" otherwise, and
    // for nesting beyond maximumNestingDepth.
    static JSONValue decode(const nlohmann::json& json);
    // Throws EncodingError for a number of a storage type JSON cannot hold.
    nlohmann::json encode() const;

    // JSON text to a value (DecodingError when the text is not JSON), and back.
    static JSONValue parse(std::string_view text);
    std::string serialized() const;

    // An untyped object graph to a value. Accepted: NSNull, nullptr, an empty
    // std::optional<std::any>, NSNumber and the built-in numbers, texts, bool,
    // std::vector<std::any>, std::map<std::string, std::any>, JSONValue, Date, and
    // shared pointers to JSONValueConvertible. Anything else throws InitializationError.
    static JSONValue fromAny(const std::any& value);
    // The parser's own object graph (numbers become numbers, Booleans Booleans); nesting
    // beyond maximumNestingDepth throws InitializationError.
    static JSONValue fromAny(const nlohmann::json& value);

private:
    std::variant<std::string, NSNumber, Object, Array, bool, std::monostate> storage_;
};

}  // namespace quillet

template <>
struct std::hash<quillet::JSONValue> {
    std::size_t operator()(const quillet::JSONValue& value) const { return value.hashValue(); }
};
