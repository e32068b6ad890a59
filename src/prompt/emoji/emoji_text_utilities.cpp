/*
 * Answers questions about the end of a UTF-8 text, counting in grapheme clusters rather than
 * bytes. The dropping and searching functions work from a list of cluster boundaries, while the
 * emoji test takes the last cluster and inspects its scalars one by one. Returned views point into
 * the caller's text.
 */
#include "prompt/emoji/emoji_text_utilities.h"

#include <vector>

namespace quillet {

std::string droppingLastCharacters(std::string_view text, std::size_t n) {
    // The list holds both ends of the text, so there is one more entry than clusters. For "abc"
    // and n = 1 it is 0, 1, 2, 3, and the cut falls at boundaries[2], leaving "ab".
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    const std::size_t clusters = boundaries.size() - 1;
    if (n >= clusters) return {};
    return std::string(text.substr(0, boundaries[clusters - n]));
}

std::optional<std::string_view> lastCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return unicode::graphemeSuffix(text, 1);
}

std::optional<unicode::Scalar> lastUnicodeScalar(std::string_view text) { return unicode::lastScalar(text); }

std::optional<std::uint8_t> lastUTF8Byte(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return static_cast<std::uint8_t>(text.back());
}

std::optional<std::size_t> lastIndexOfCharacter(std::string_view text, std::string_view character) {
    if (character.empty()) return std::nullopt;
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    for (std::size_t i = boundaries.size() - 1; i > 0; --i) {
        const std::size_t begin = boundaries[i - 1];
        if (text.substr(begin, boundaries[i] - begin) == character) return begin;
    }
    return std::nullopt;
}

bool endsWithEmoji(std::string_view text) {
    const auto last = lastCharacter(text);
    if (!last) return false;
    bool previousIsEmoji = false;
    for (unicode::Scalar scalar : unicode::scalars(*last)) {
        if (unicode::isEmojiModifier(scalar) || unicode::isEmojiModifierBase(scalar) ||
            unicode::isEmojiPresentation(scalar)) {
            return true;
        }
        // An emoji scalar alone does not count, as digits have that property too.
        if (scalar == 0xFE0F && previousIsEmoji) return true;
        previousIsEmoji = unicode::isEmoji(scalar);
    }
    return false;
}

}  // namespace quillet
