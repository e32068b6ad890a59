/*
 * Builds matchers from lists of strings: the whole emoji inventory, a set given by the caller, or
 * the shortcode lines that continue what was typed. The two inventory indexes are obtained through
 * the shared inventory state, and an empty list becomes a null index and then a null constraint,
 * which callers have to handle.
 */
#include "prompt/emoji/emoji_constraints.h"

#include "diagnostics/logging/log.h"
#include "generation/constraints/composite_matcher.h"
#include "generation/constraints/trie_matcher.h"
#include "prompt/emoji/emoji_inventory.h"
#include "prompt/emoji/emoji_inventory_state.h"

namespace quillet {

namespace {

std::shared_ptr<const SI> indexOf(const std::vector<std::string>& entries) {
    if (entries.empty()) return nullptr;
    return SI::make(entries);
}

std::shared_ptr<const SM> matcherAtRoot(std::shared_ptr<const SI> index, bool stop) {
    return SM::make(std::move(index), MCM::partial, MTB::exitAtTerminal, MM::hard(), stop);
}

}  // namespace

std::shared_ptr<const SI> allEmojiIndex() {
    return emojiInventoryState()->allEmojiIndex.get([] { return indexOf(EmojiInventory::allEmojiList()); });
}

std::shared_ptr<const SI> shortcodeLineIndex() {
    return emojiInventoryState()->shortcodeLineIndex.get([] { return indexOf(EmojiInventory::shortcodeList()); });
}

TMPtr anyEmojiConstraint() {
    auto index = allEmojiIndex();
    if (!index) return nullptr;
    return CTM::withLeadingSpace(matcherAtRoot(std::move(index), true));
}

TMPtr emojiFixedSetConstraint(const std::vector<std::string>& emoji) {
    if (emoji.empty()) return nullptr;
    return CTM::withLeadingSpace(matcherAtRoot(SI::make(emoji), true));
}

// For " :smi" the shortcode matcher is advanced over ":smi", and what remains of it is placed
// after a matcher for the typed text, space included.
TMPtr shortcodeLineConstraint(std::string_view typedPrefix) {
    auto lines = shortcodeLineIndex();
    if (!lines) {
        Log::log(LogLevel::error, "Emoji shortcode constraint has no shortcode index");
        return nullptr;
    }
    auto typed = SI::make({std::string(typedPrefix)});
    std::string_view name = typedPrefix;
    if (name.starts_with(' ')) name.remove_prefix(1);
    const std::span<const std::uint8_t> nameBytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    const MR advanced = matcherAtRoot(std::move(lines), true)->matching(nameBytes);
    if (const auto* remaining = advanced.asRemainingMatcher()) {
        return CTM::make({matcherAtRoot(std::move(typed), false), remaining->matcher});
    }
    // No remainder exists to append, so the typed text alone is the constraint. If the name fits
    // no shortcode line, the result is null.
    if (advanced.asExited()) return matcherAtRoot(std::move(typed), false);
    return nullptr;
}

}  // namespace quillet
