#include "settings/kit/markdown_escaping.h"

namespace quillet {

namespace {

bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

}  // namespace

std::string markdownEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        // A tab opens a code block at a line's start and a carriage return ends the line for the
        // Markdown reader; as character references both are text wherever they stand.
        if (c == '\t') {
            out += "&#9;";
            continue;
        }
        if (c == '\r') {
            out += "&#13;";
            continue;
        }
        if (isAsciiPunctuation(c)) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quillet
