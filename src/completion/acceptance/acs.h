// ACS: the autocorrection support. The records the completion manager holds: a correction
// found for the word at the caret, and the memo of verdicts the probes have reached, so that a
// word is judged once per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/bytes.h"

namespace quillet {

struct ACS {
    // Where the corrected word sits: the word being typed, or the one before it.
    enum class ASrc { midWord, previousWord };

    struct ACR {
        std::string originalWord;
        std::string correctedWord;
        std::int64_t backspaceCount = 0;  // characters deleted before the caret
        Bytes lineBeforeWord;             // the line up to the word; the line must still begin with it
        std::string correctedPrefix;      // drawn as the suggestion when the correction is served
        std::optional<double> originalLogprob;
        std::optional<double> correctedLogprob;
        ASrc source = ASrc::midWord;
        bool predictedTrailingSpace = false;

        friend bool operator==(const ACR&, const ACR&) = default;
    };

    // A verdict on one word: a correction, or the word is fine.
    struct Clean {
        friend bool operator==(const Clean&, const Clean&) = default;
    };
    using CVT = std::variant<ACR, Clean>;

    struct CMM {
        // The anchor (the line's bytes before the word), the word and what follows it.
        struct Key {
            Bytes anchor;
            std::string word;
            std::string suffix;
            friend bool operator==(const Key&, const Key&) = default;
        };
        std::vector<std::pair<Key, CVT>> entries;
    };

    // The run of word characters that ends text (completion_text_utilities.cpp); none when it
    // is empty or when no word offered begins with a word character.
    static std::optional<std::string> lastWordBeforeCaret(const std::vector<std::string>& words, std::string_view text);
};

}  // namespace quillet
