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
        if (isAsciiPunctuation(c)) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quillet
