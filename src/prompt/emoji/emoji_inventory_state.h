// The lists and tables of the emoji inventory, each built once on first use. Internal to
// src/prompt/emoji/.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "generation/constraints/byte_trie.h"
#include "prompt/emoji/emoji_inventory.h"

namespace quillet {

// A value built by the first caller; later callers wait for it and then share it.
template <class T>
class Lazy {
public:
    template <class Build>
    const T& get(Build&& build) const {
        std::call_once(once_, [&] { value_.emplace(build()); });
        return *value_;
    }

private:
    mutable std::once_flag once_;
    mutable std::optional<T> value_;
};

struct EmojiInventoryState {
    Lazy<std::vector<std::string>> modifiableBaseList;
    Lazy<std::vector<std::string>> nonModifiableList;
    Lazy<std::vector<std::string>> shortcodeList;
    Lazy<std::vector<std::string>> allEmojiList;
    Lazy<std::shared_ptr<const SI>> allEmojiIndex;
    Lazy<std::shared_ptr<const SI>> shortcodeLineIndex;
    Lazy<std::vector<EmojiInventory::ShortcodeRow>> shortcodeSearchTable;
    Lazy<std::unordered_map<std::string, std::vector<std::string>>> emojiToShortcodes;
    Lazy<std::unordered_map<std::string, std::vector<std::string>>> baseKeyToShortcodes;
    Lazy<std::unordered_map<std::string, EmojiInventory::GenderForms>> genderVariants;
    Lazy<std::unordered_set<std::string>> modifiableBaseKeys;
    Lazy<std::unordered_set<unicode::Scalar>> modifiableBaseScalars;
};

// The current state; a test reset replaces it.
std::shared_ptr<EmojiInventoryState> emojiInventoryState();

}  // namespace quillet
