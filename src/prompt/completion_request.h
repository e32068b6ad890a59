// What prompt construction hands to the generation search for one decode: the text the prompt
// ends with and its tokens, the typed text the completion must re-create (or, for emoji, the
// trigger it replaces), the kind of completion with its output constraint, and the search widths.
// `make` also decides that some typed texts get no completion at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/constraints/byte_matcher.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "runtime/tokenized_string.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

struct CompletionRequest {
    std::string prompt;
    std::vector<std::int32_t> promptTokens;
    std::optional<std::string> requiredPrefix;
    EmojiCompletionSupport::CompletionType completionType;
    std::shared_ptr<const TM> constraint;                          // none for regular requests
    std::int64_t expansionLimit = 0;                               // width once the required prefix is produced
    std::int64_t prefixExpansionLimit = 0;                         // width while it is produced
    std::int64_t transitionExpansionLimit = 0;                     // cap on the width where the two phases meet
    std::optional<std::vector<std::uint8_t>> requiredPrefixBytes;  // regular requests only
    // The same request field by field; the constraint by identity.
    friend bool operator==(const CompletionRequest&, const CompletionRequest&) = default;

    // Trailing tokens a regular request moves from the prompt into the required prefix.
    static constexpr std::int64_t kHealingTokens = 5;
    // Applications whose "[[" opens a link that a completion would only get in the way of.
    static constexpr std::string_view kWikiLinkApplications[] = {"md.obsidian"};

    // None when nothing is to be generated for the text up to the caret (a mention, a code fence
    // being opened, an open wiki link, emoji switched off). Never fails: a missing emoji index or
    // an empty search gives a request without a constraint.
    static std::optional<CompletionRequest> make(std::string_view text, TokenizerProtocol& tokenizer,
                                                 bool useFilteredEmojiSearch,
                                                 std::optional<std::string_view> bundleIdentifier,
                                                 std::optional<std::string_view> url);

    // The generated completions as the user sees them: emoji with the current variant choices
    // applied, regular text unchanged.
    std::vector<TZS> applyingEmojiPreferences(const std::vector<TZS>& completions) const;

    // Typed characters that accepting an emoji removes first.
    std::size_t replacedCharacterCount() const;

    // The search widths of regular requests, read at every request (defaults 2, 5 and 5).
    static PreferenceObserver<std::int64_t>& expansionLimitSetting();
    static PreferenceObserver<std::int64_t>& prefixExpansionLimitSetting();
    static PreferenceObserver<std::int64_t>& transitionExpansionLimitSetting();
};

}  // namespace quillet
