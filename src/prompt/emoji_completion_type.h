// The kind of completion a prepared prompt asks for: ordinary text or one of the emoji kinds,
// with what its kind carries. A leaf, so that the tokenizer's prepared prompt can carry one
// without taking in prompt construction, which stands above the tokenizer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillet {

struct EmojiCompletionType {
    enum class Kind {
        emojiFixedSet,        // emoji, typedTrigger (with its leading space when one precedes it)
        emojiSearchFiltered,  // typedShortcodePrefix; emoji found by searching the names
        emojiSearchLegacy,    // typedShortcodePrefix; the model completes the shortcode line
        regular,              // ordinary text
        emoji,                // the bare trigger: any emoji
        none,                 // an emoji trigger, but emoji are off here: no completion at all
    };

    Kind kind = Kind::regular;
    std::vector<std::string> emoji;
    std::string typedTrigger;
    std::string typedShortcodePrefix;

    static EmojiCompletionType emojiFixedSet(std::vector<std::string> emoji, std::string typedTrigger) {
        return {Kind::emojiFixedSet, std::move(emoji), std::move(typedTrigger), {}};
    }
    static EmojiCompletionType emojiSearchFiltered(std::string typedShortcodePrefix) {
        return {Kind::emojiSearchFiltered, {}, {}, std::move(typedShortcodePrefix)};
    }
    static EmojiCompletionType emojiSearchLegacy(std::string typedShortcodePrefix) {
        return {Kind::emojiSearchLegacy, {}, {}, std::move(typedShortcodePrefix)};
    }
    static EmojiCompletionType regular() { return {}; }
    static EmojiCompletionType anyEmoji() { return {Kind::emoji, {}, {}, {}}; }
    static EmojiCompletionType none() { return {Kind::none, {}, {}, {}}; }

    bool isRegular() const { return kind == Kind::regular; }
    friend bool operator==(const EmojiCompletionType&, const EmojiCompletionType&) = default;
};

}  // namespace quillet
