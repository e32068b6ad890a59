// The emoji the program knows: the list resources of the bundle and the tables derived from
// them, the shortcode search, the shortcode name shown beside an emoji, the gender variants
// and skin tones, and the preparation of the emoji completions the model produced for the
// list the user sees. Every list and table is built once, on first use, and read-only after;
// a list that cannot be loaded is logged once and stays empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/text/unicode.h"
#include "prompt/emoji/emoji_settings.h"
#include "runtime/tokenized_string.h"

namespace quillet {

struct EmojiInventory {
    // The names of the list resources.
    static constexpr std::string_view modifiableBaseListName = "emoji_list_modifiable_base";
    static constexpr std::string_view nonModifiableListName = "emoji_list_non_modifiable";
    static constexpr std::string_view shortcodeListName = "emoji_shortcode_list_merged_no_modifiers";
    static constexpr std::string_view genderVariantListName = "emoji_gender_variants";

    struct ShortcodeRow {
        std::string lowercasedLine;  // the whole line
        std::string emoji;           // after the line's last space
    };

    // A name to show beside an emoji: with where the typed query lies in it (bytes), or
    // without, when a preferred name was chosen.
    struct ShortcodeLabel {
        struct Range {
            std::size_t location = 0;
            std::size_t length = 0;
            friend bool operator==(const Range&, const Range&) = default;
        };
        std::string name;
        std::optional<Range> match;
        friend bool operator==(const ShortcodeLabel&, const ShortcodeLabel&) = default;
    };

    struct GenderForms {
        std::string neutral;
        std::optional<std::string> male;
        std::optional<std::string> female;
        friend bool operator==(const GenderForms&, const GenderForms&) = default;
    };

    // ---- Lists and derived tables ---------------------------------------------------------------

    static const std::vector<std::string>& modifiableBaseList();
    static const std::vector<std::string>& nonModifiableList();
    static const std::vector<std::string>& shortcodeList();
    // The union of the two emoji lists, sorted by scalar values.
    static const std::vector<std::string>& allEmojiList();
    static const std::vector<ShortcodeRow>& shortcodeSearchTable();
    // Emoji to its names in list order.
    static const std::unordered_map<std::string, std::vector<std::string>>& emojiToShortcodes();
    // baseKey to the names of every emoji with that key, in ascending order of the emoji.
    static const std::unordered_map<std::string, std::vector<std::string>>& baseKeyToShortcodes();
    static const std::unordered_map<std::string, std::string>& nameOverrides();
    // Forces the name tables ahead of their first use, as one job on the global executor that nobody waits for.
    static void warmUp();

    // ---- Names ----------------------------------------------------------------------------------

    // The emoji without variation selectors, skin tones and gender signs, with man and woman
    // as person.
    static std::string baseKey(std::string_view emoji);
    // Every emoji whose shortcode line holds the lower-cased query; sorted; none for no match.
    static std::optional<std::vector<std::string>> searchShortcodes(std::string_view query);
    // Only lower-case ASCII letters, digits, "_", "+" and "-", with at least one letter or digit.
    static bool isShortcodeName(std::string_view text);
    static std::optional<std::string> preferredShortcodeName(std::string_view emoji,
                                                             const std::vector<std::string>& candidates);
    static std::optional<ShortcodeLabel> shortcodeLabel(std::string_view emoji, std::string_view query);

    // ---- Variants -------------------------------------------------------------------------------

    // Three rows when the list cannot be loaded.
    static const std::unordered_map<std::string, GenderForms>& genderVariants();
    static const std::vector<GenderForms>& builtInGenderVariants();
    static const std::unordered_set<std::string>& modifiableBaseKeys();
    // After which scalar a skin tone goes: the first of each modifiable key, and the persons.
    static const std::unordered_set<unicode::Scalar>& modifiableBaseScalars();

    static constexpr std::size_t completionLimit = 9;

    // The model's emoji completions (each after one space) as the user sees them.
    static std::vector<TZS> prepareEmojiCompletions(const std::vector<TZS>& completions, std::uint32_t preferences);
    // Completions that are whole shortcode lines: their emoji.
    static std::vector<TZS> prepareLegacySearchCompletions(const std::vector<TZS>& completions,
                                                           std::uint32_t preferences);
    static std::vector<TZS> applyGenderPreference(const std::vector<TZS>& completions, EmojiGenderPreference gender);
    static std::vector<TZS> applyToneAndVanilla(const std::vector<TZS>& completions, EmojiSkinTonePreference tone,
                                                bool includeVanilla, std::size_t limit);
    static std::string applySkinTone(unicode::Scalar modifier, std::string_view emoji);

    // Forgets every list and table, so that the next use loads the lists again: for tests that
    // change the bundle's resources, with no other thread using the inventory.
    static void resetForTesting();
};

}  // namespace quillet
