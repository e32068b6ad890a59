// Whether the line being typed asks for ordinary text or for emoji, and of which kind: the
// bare trigger character, an emoticon such as ":-)" or "<3", or the trigger followed by the
// beginning of a shortcode name. Also what the typed trigger is, so that callers can cut it
// from the prompt and replace it when an emoji is inserted. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/emoji_completion_type.h"

namespace quillet {

class AppOverridesManager;

struct EmojiCompletionSupport {
    // The kind of completion asked for, with what its kind carries.
    using CompletionType = EmojiCompletionType;

    struct TriggerEntry {
        std::string trigger;
        std::vector<std::string> emoji;
        friend bool operator==(const TriggerEntry&, const TriggerEntry&) = default;
    };
    // An entry with its trigger also preceded by one space.
    struct SpacedTriggerEntry {
        std::string trigger;
        std::string spacedTrigger;
        std::vector<std::string> emoji;
    };
    struct TriggerMatch {
        std::vector<std::string> emoji;
        std::string typedTrigger;
    };

    // The pattern of a shortcode being typed, for one trigger character.
    struct ShortcodePatterns {
        struct Pattern;

        std::string triggerCharacter;
        // "(^| )" T "[a-z0-9_+-]+" T "?$", T the escaped trigger.
        std::shared_ptr<const Pattern> inLine;
        std::vector<std::uint8_t> triggerUTF8;

        // The text inLine matches in the line (its leading space included); none without a match.
        std::optional<std::string> findInLine(std::string_view line) const;
        static ShortcodePatterns make(std::string_view triggerCharacter);
    };

    // ---- Tables, built once --------------------------------------------------------------------

    // The emoticons, each spelling its own entry, in order.
    static const std::vector<TriggerEntry>& emoticonTriggers();
    // ":<3" and "<3", both with the 28 hearts.
    static const std::vector<TriggerEntry>& heartTriggers();
    // The emoticons, then the hearts.
    static const std::vector<TriggerEntry>& allTriggers();
    // What the secondary trigger offers: the wink list.
    static const std::vector<std::string>& winkEmoji();

    // Every prefix of two up to one less than all characters of the triggers longer than two,
    // with the union of the lists of the triggers it begins; longest first, stable.
    static std::vector<TriggerEntry> partialTriggerTable(const std::vector<TriggerEntry>& table);
    static std::vector<SpacedTriggerEntry> spacedTriggerTable(const std::vector<TriggerEntry>& table);

    // ---- Classification -------------------------------------------------------------------------

    // The kind of completion the typed text asks for. The overrides are looked up for the
    // application and the normalised host of the page URL.
    static CompletionType completionType(std::string_view text, bool filteredSearch, std::string_view bundleIdentifier,
                                         std::optional<std::string_view> pageURL);
    static CompletionType completionType(std::string_view text, bool filteredSearch, std::string_view bundleIdentifier,
                                         std::optional<std::string_view> pageURL, const AppOverridesManager& overrides);

    // Whether the line holds any emoji trigger, whatever the switches and overrides say; hearts
    // always count.
    static bool fieldTextHasEmojiTrigger(std::string_view line);

    // The shortcode name of a typed prefix, without the trigger characters; none without one.
    static std::optional<std::string> typedShortcode(std::string_view typedShortcodePrefix);

    // How many typed characters an inserted emoji replaces (a leading space stays).
    static std::size_t replacedCharacterCount(const CompletionType& type);

    // The trigger setting when it is exactly one character, else ":".
    static std::string triggerCharacter();

    // ---- Steps ----------------------------------------------------------------------------------

    // The first entry whose trigger is the whole line or whose spaced trigger ends it.
    static std::optional<TriggerMatch> matchTrigger(std::string_view line,
                                                    const std::vector<SpacedTriggerEntry>& table);
    // Reads at most 40 bytes back from the end: whether a shortcode may end the line.
    static bool tailMayHoldShortcode(std::string_view line, const std::vector<std::uint8_t>& triggerUTF8);
    // The patterns of the trigger, from a one-entry cache.
    static ShortcodePatterns shortcodePatterns(std::string_view triggerCharacter);
    // The text after the last line break.
    static std::string_view currentLine(std::string_view text);
};

}  // namespace quillet
