/*
 * Produces the text pieces that the debugDescription templates are built from: quoted strings,
 * floating-point numbers, enumerator names and readable type names. Each function works on its
 * arguments alone and keeps no state.
 */
#include "foundation/debug_description.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quillet::detail {

std::string quotedDebugString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;  // UTF-8 bytes pass through: Swift prints printable scalars as they are
                }
        }
    }
    out += '"';
    return out;
}

std::string doubleDescription(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, end);
    // to_chars writes the shortest text that reads back as the same value, so 1.0 comes out as "1"
    // and gets its point here; "1e+22" stays as it is.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string_view enumeratorNameIn(std::string_view functionName) {
    constexpr std::string_view kMarker = "Value = ";
    const std::size_t start = functionName.find(kMarker);
    if (start == std::string_view::npos) return {};
    std::string_view value = functionName.substr(start + kMarker.size());
    value = value.substr(0, value.find_first_of(";]"));
    // A value without a name is written as a cast of a number: "(quillet::Color)3", "5".
    std::string_view tail = value.substr(value.rfind(')') == std::string_view::npos ? 0 : value.rfind(')') + 1);
    // For "(quillet::Color)-3" the tail is "-3"; without its sign it starts with a digit, which no
    // enumerator name can do.
    if (tail.starts_with('-')) tail.remove_prefix(1);
    if (tail.empty() || (tail.front() >= '0' && tail.front() <= '9')) return {};
    if (const std::size_t scope = value.rfind("::"); scope != std::string_view::npos) value.remove_prefix(scope + 2);
    return value;
}

}  // namespace quillet::detail

namespace quillet {

std::string demangledTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter; if it fails, the
    // mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(type.name());
}

}  // namespace quillet
