// LazyJSON: a JSON object kept as unparsed text and parsed only when its content is needed
// (compared, hashed or shown). Unreadable text behaves as an empty object.
#pragma once

#include <exception>
#include <string>
#include <variant>

#include "foundation/json/json_value.h"

namespace quillet {

struct LazyJSON {
    struct Unparsed {
        std::string text;
        friend bool operator==(const Unparsed&, const Unparsed&) = default;
    };
    // `unparsed` or `json` (the parsed top-level object).
    using Storage = std::variant<Unparsed, JSONValue::Object>;

    Storage storage;

    static LazyJSON unparsed(std::string text) { return LazyJSON{Unparsed{std::move(text)}}; }
    static LazyJSON json(JSONValue::Object object) { return LazyJSON{std::move(object)}; }

    // The top-level object, parsed afresh each time for unparsed text. Empty text and a
    // top-level array give an empty object; text the parser rejects (a bare number or
    // string included) is handed to the error reporter first.
    JSONValue::Object resolved() const;

    friend bool operator==(const LazyJSON& a, const LazyJSON& b) { return a.resolved() == b.resolved(); }
    std::size_t hashValue() const;
    std::string debugDescription() const;

    // Where unreadable text is reported. Start-up installs the log's reporter
    // (installLazyJSONErrorLogging), which logs the error and hands it to the crash reporter;
    // with none installed nothing is reported. The error's description never holds the text.
    using ErrorReporter = void (*)(const std::exception& error);
    static void setErrorReporter(ErrorReporter reporter);
};

}  // namespace quillet

template <>
struct std::hash<quillet::LazyJSON> {
    std::size_t operator()(const quillet::LazyJSON& value) const { return value.hashValue(); }
};
