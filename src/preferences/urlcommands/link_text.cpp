#include "preferences/urlcommands/link_text.h"

#include "foundation/text/unicode.h"

namespace quillet::LinkText {

bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

std::optional<std::string_view> nameProblem(std::string_view text) {
    if (!unicode::isValidUtf8(text)) return "is not UTF-8 text";
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (isControlCharacter(c)) return "holds a control character, such as a line break";
    }
    return std::nullopt;
}

std::string escapedForAlert(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const std::string repaired = unicode::repairUtf8(text);
    for (unicode::Scalar c : unicode::scalars(repaired)) {
        if (!isControlCharacter(c)) {
            unicode::appendScalar(out, c);
            continue;
        }
        switch (c) {
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\0':
                out += "\\0";
                break;
            default: {
                std::string digits;
                for (unicode::Scalar rest = c; rest != 0; rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xf]);
                if (digits.size() < 2) digits.insert(digits.begin(), '0');
                out += "\\u{" + digits + "}";
            }
        }
    }
    return out;
}

}  // namespace quillet::LinkText
