/*
 * Wraps a name in two invisible direction marks and copies its bytes unchanged between them.
 */
#include "settings/kit/bidi_isolation.h"

namespace quillet {

std::string bidiIsolated(std::string_view name) {
    std::string out;
    // Each mark takes three bytes in UTF-8, hence the 6.
    out.reserve(name.size() + 6);
    out += "\u2068";
    out += name;
    out += "\u2069";
    return out;
}

}  // namespace quillet
