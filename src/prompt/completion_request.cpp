#include "prompt/completion_request.h"

#include <algorithm>

#include "foundation/text/line_breaks.h"
#include "foundation/text/unicode.h"
#include "prompt/emoji/emoji_constraints.h"
#include "prompt/emoji/emoji_inventory.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/prompt_preference_keys.h"

namespace quillet {

namespace {

using Kind = EmojiCompletionSupport::CompletionType::Kind;

constexpr std::int64_t kEmojiWidth = 9;
constexpr std::int64_t kLegacySearchWidth = 5;

bool isControlSeparator(unicode::Scalar scalar) {
    return scalar == '\t' || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
           scalar == 0x2029;
}

// Where the last word begins: after the nearest character, walking back from the end, that is a
// space or tab or starts with a line break. Control characters always start a character; a space
// does unless it is bound to the character before it (a prepended mark), which the character
// breaker decides.
std::size_t lastWordStart(std::string_view text) {
    std::size_t offset = text.size();
    while (offset > 0) {
        const auto decoded = unicode::decodeScalarBefore(text, offset);
        const std::size_t start = offset - decoded.length;
        if (isControlSeparator(decoded.value)) return offset;
        if (decoded.value == ' ') {
            const bool startsCharacter =
                start == 0 ||
                unicode::nextGraphemeBoundary(text, start - unicode::decodeScalarBefore(text, start).length) == start;
            if (startsCharacter) return unicode::nextGraphemeBoundary(text, start);
        }
        offset = start;
    }
    return 0;
}

bool isTwoOrThreeBackticks(std::string_view word) { return word == "``" || word == "```"; }

// In the last line, a "[[" with no "]]" after it.
bool endsInOpenWikiLink(std::string_view text) {
    std::string_view line = text;
    if (const auto lineBreak = lastLineBreakIndex(text)) {
        line = text.substr(*lineBreak);
        line.remove_prefix(unicode::nextGraphemeBoundary(line, 0));
    }
    const std::size_t open = line.rfind("[[");
    if (open == std::string_view::npos) return false;
    return line.find("]]", open + 2) == std::string_view::npos;
}

bool isWikiLinkApplication(std::optional<std::string_view> bundleIdentifier) {
    if (!bundleIdentifier) return false;
    return std::ranges::find(CompletionRequest::kWikiLinkApplications, *bundleIdentifier) !=
           std::end(CompletionRequest::kWikiLinkApplications);
}

// The text without as many characters at its end as `typed` has.
std::string_view withoutTyped(std::string_view text, std::string_view typed) {
    const std::string_view tail = unicode::graphemeSuffix(text, unicode::graphemeCount(typed));
    return text.substr(0, text.size() - tail.size());
}

CompletionRequest emojiRequest(std::string_view text, std::string_view typed, TokenizerProtocol& tokenizer,
                               EmojiCompletionSupport::CompletionType type, std::shared_ptr<const TM> constraint,
                               std::int64_t width) {
    CompletionRequest request;
    request.prompt = std::string(withoutTyped(text, typed));
    request.promptTokens = tokenizer.tokenize(request.prompt, false, false);
    request.requiredPrefix = std::string(typed);
    request.completionType = std::move(type);
    request.constraint = std::move(constraint);
    request.expansionLimit = width;
    request.prefixExpansionLimit = width;
    request.transitionExpansionLimit = width;
    return request;
}

}  // namespace

std::optional<CompletionRequest> CompletionRequest::make(std::string_view text, TokenizerProtocol& tokenizer,
                                                         bool useFilteredEmojiSearch,
                                                         std::optional<std::string_view> bundleIdentifier,
                                                         std::optional<std::string_view> url) {
    const std::string_view lastWord = text.substr(lastWordStart(text));
    if (lastWord.starts_with('@')) return std::nullopt;
    if (isTwoOrThreeBackticks(lastWord)) return std::nullopt;
    if (isWikiLinkApplication(bundleIdentifier) && endsInOpenWikiLink(text)) return std::nullopt;

    auto type =
        EmojiCompletionSupport::completionType(text, useFilteredEmojiSearch, bundleIdentifier.value_or(""), url);
    if (type.kind == Kind::none) return std::nullopt;
    if (!type.isRegular()) EmojiInventory::warmUp();

    switch (type.kind) {
        case Kind::regular: {
            auto prepared = tokenizer.preparePrompt(std::string(text), kHealingTokens);
            CompletionRequest request;
            request.prompt = std::move(prepared.prompt);
            request.promptTokens = std::move(prepared.promptTokens);
            request.requiredPrefix = std::move(prepared.requiredPrefix);
            request.expansionLimit = expansionLimitSetting().value();
            request.prefixExpansionLimit = prefixExpansionLimitSetting().value();
            request.transitionExpansionLimit = transitionExpansionLimitSetting().value();
            if (request.requiredPrefix) {
                request.requiredPrefixBytes.emplace(request.requiredPrefix->begin(), request.requiredPrefix->end());
            }
            return request;
        }
        case Kind::emoji: {
            const std::string trigger = EmojiCompletionSupport::triggerCharacter();
            const std::string spaced = " " + trigger;
            const std::string typed = text.ends_with(spaced) ? spaced : trigger;
            std::shared_ptr<const TM> constraint = anyEmojiConstraint();
            return emojiRequest(text, typed, tokenizer, std::move(type), std::move(constraint), kEmojiWidth);
        }
        case Kind::emojiFixedSet: {
            auto constraint = emojiFixedSetConstraint(type.emoji);
            const std::string typed = type.typedTrigger;
            return emojiRequest(text, typed, tokenizer, std::move(type), std::move(constraint), kEmojiWidth);
        }
        case Kind::emojiSearchFiltered: {
            std::shared_ptr<const TM> constraint;
            if (auto name = EmojiCompletionSupport::typedShortcode(type.typedShortcodePrefix)) {
                if (auto found = EmojiInventory::searchShortcodes(*name)) constraint = emojiFixedSetConstraint(*found);
            }
            const std::string typed = type.typedShortcodePrefix;
            return emojiRequest(text, typed, tokenizer, std::move(type), std::move(constraint), kEmojiWidth);
        }
        case Kind::emojiSearchLegacy: {
            auto constraint = shortcodeLineConstraint(type.typedShortcodePrefix);
            const std::string typed = type.typedShortcodePrefix;
            return emojiRequest(text, typed, tokenizer, std::move(type), std::move(constraint), kLegacySearchWidth);
        }
        case Kind::none:
            break;
    }
    return std::nullopt;
}

std::vector<TZS> CompletionRequest::applyingEmojiPreferences(const std::vector<TZS>& completions) const {
    switch (completionType.kind) {
        case Kind::emojiFixedSet:
        case Kind::emojiSearchFiltered:
        case Kind::emoji:
            return EmojiInventory::prepareEmojiCompletions(completions, EmojiVariantPreferences::current().packed());
        case Kind::emojiSearchLegacy:
            return EmojiInventory::prepareLegacySearchCompletions(completions,
                                                                  EmojiVariantPreferences::current().packed());
        case Kind::regular:
        case Kind::none:
            break;
    }
    return completions;
}

std::size_t CompletionRequest::replacedCharacterCount() const {
    return EmojiCompletionSupport::replacedCharacterCount(completionType);
}

PreferenceObserver<std::int64_t>& CompletionRequest::expansionLimitSetting() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(PromptPreferenceKeys::expansionLimit, 2);
    return *observer;
}

PreferenceObserver<std::int64_t>& CompletionRequest::prefixExpansionLimitSetting() {
    static auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(PromptPreferenceKeys::prefixExpansionLimit, 5);
    return *observer;
}

PreferenceObserver<std::int64_t>& CompletionRequest::transitionExpansionLimitSetting() {
    static auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(PromptPreferenceKeys::transitionExpansionLimit, 5);
    return *observer;
}

}  // namespace quillet
