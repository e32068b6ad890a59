// The output constraints of emoji requests, over tries of the emoji lists: one space and then
// exactly one emoji of a set, or the typed shortcode again and then the rest of one shortcode
// line. Each index is built once, on first use; none when its list is empty.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generation/constraints/byte_matcher.h"
#include "generation/constraints/byte_trie.h"

namespace quillet {

// Every emoji of the two emoji lists.
std::shared_ptr<const SI> allEmojiIndex();
// Every shortcode line as a whole.
std::shared_ptr<const SI> shortcodeLineIndex();

// One space, then exactly one emoji of the two lists; none when there is no emoji index.
TMPtr anyEmojiConstraint();
// One space, then exactly one of the emoji, after which the sequence stops; none for no emoji.
TMPtr emojiFixedSetConstraint(const std::vector<std::string>& emoji);
// The typed prefix (its leading space included) written again, then the rest of one shortcode
// line that begins with it; none when no line does or there is no shortcode index.
TMPtr shortcodeLineConstraint(std::string_view typedPrefix);

}  // namespace quillet
