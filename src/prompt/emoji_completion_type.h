// The kind of completion a prepared prompt asks for: a regular continuation or one of the emoji
// kinds. A leaf, so that the tokenizer's prepared prompt can carry one without taking in prompt
// construction, which stands above the tokenizer.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace quillet {

struct EmojiCompletionType {
    struct EmojiFixedSet {
        std::vector<std::string> emoji;
        std::string typedTrigger;
        friend bool operator==(const EmojiFixedSet&, const EmojiFixedSet&) = default;
    };
    struct EmojiSearchFiltered {
        std::string typedShortcodePrefix;
        friend bool operator==(const EmojiSearchFiltered&, const EmojiSearchFiltered&) = default;
    };
    struct EmojiSearchLegacy {
        std::string typedShortcodePrefix;
        friend bool operator==(const EmojiSearchLegacy&, const EmojiSearchLegacy&) = default;
    };
    struct Regular {
        friend bool operator==(Regular, Regular) = default;
    };
    struct Emoji {
        friend bool operator==(Emoji, Emoji) = default;
    };
    struct None {
        friend bool operator==(None, None) = default;
    };

    using Value = std::variant<EmojiFixedSet, EmojiSearchFiltered, EmojiSearchLegacy, Regular, Emoji, None>;
    Value value = Regular{};

    static EmojiCompletionType regular() { return {Regular{}}; }
    bool isRegular() const { return std::holds_alternative<Regular>(value); }
    friend bool operator==(const EmojiCompletionType&, const EmojiCompletionType&) = default;
};

}  // namespace quillet
