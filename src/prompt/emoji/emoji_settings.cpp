/*
 * Holds the emoji preferences, turns them into text and packs the variant choices into one
 * integer. Each setting is an observer created on first use and shared by later callers. The skin
 * tone, vanilla switch and gender are read from their observers into one value, packed into a
 * word, and unpacked again where completions are prepared. Stored text and enum values are matched
 * through the raw-value tables in the header, while the packed word uses positions in the case
 * arrays, so the order of those arrays is part of its format.
 */
#include "prompt/emoji/emoji_settings.h"

#include "preferences/preference_observer.h"
#include "prompt/prompt_preference_keys.h"

namespace quillet {

namespace {

// Scans the type's table of raw values. The returned view points at a string literal and so stays
// valid for the whole run; a value that is not in the table gives an empty view.
template <class E>
std::string_view rawValueOf(E value) {
    for (const auto& [v, raw] : UserDefaultsRawRepresentable<E>::rawValues) {
        if (v == value) return raw;
    }
    return {};
}

// The reverse lookup over the same table, so a raw value written by rawValueOf reads back as the
// same case. Text that matches no entry gives nullopt, and the caller chooses the fallback.
template <class E>
std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [v, text] : UserDefaultsRawRepresentable<E>::rawValues) {
        if (raw == text) return v;
    }
    return std::nullopt;
}

constexpr unicode::Scalar kWavingHand = 0x1F44B;

// Gives the position of the value in the case array, which is the number stored in the packed
// word. A value missing from the array becomes 0, the same index as neutral.
template <class E, std::size_t N>
std::uint32_t caseIndex(const std::array<E, N>& cases, E value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (cases[i] == value) return static_cast<std::uint32_t>(i);
    }
    return 0;
}

// The bounds check matters because the index comes from bits of a word and may be as high as 255.
// Anything past the end reads as the first case, so both arrays must keep neutral in front.
template <class E, std::size_t N>
E caseAt(const std::array<E, N>& cases, std::uint32_t index) {
    return index < N ? cases[index] : cases[0];
}

}  // namespace

std::string_view rawValue(EmojiSkinTonePreference tone) { return rawValueOf(tone); }
std::string_view rawValue(EmojiGenderPreference gender) { return rawValueOf(gender); }

std::optional<EmojiSkinTonePreference> emojiSkinToneFromRawValue(std::string_view raw) {
    return fromRawValue<EmojiSkinTonePreference>(raw);
}
std::optional<EmojiGenderPreference> emojiGenderFromRawValue(std::string_view raw) {
    return fromRawValue<EmojiGenderPreference>(raw);
}

// The five modifiers are the consecutive Unicode scalars U+1F3FB to U+1F3FF, from light to dark.
// Neutral has none, which callers must treat as adding nothing.
std::optional<unicode::Scalar> skinToneModifier(EmojiSkinTonePreference tone) {
    switch (tone) {
        case EmojiSkinTonePreference::neutral:
            return std::nullopt;
        case EmojiSkinTonePreference::light:
            return 0x1F3FB;
        case EmojiSkinTonePreference::mediumLight:
            return 0x1F3FC;
        case EmojiSkinTonePreference::medium:
            return 0x1F3FD;
        case EmojiSkinTonePreference::mediumDark:
            return 0x1F3FE;
        case EmojiSkinTonePreference::dark:
            return 0x1F3FF;
    }
    // Reached only by a value outside the enumerators, for example one made by a cast; it is
    // treated like neutral.
    return std::nullopt;
}

std::string description(EmojiSkinTonePreference tone) {
    std::string name;
    switch (tone) {
        case EmojiSkinTonePreference::neutral:
            name = "Neutral";
            break;
        case EmojiSkinTonePreference::light:
            name = "Light";
            break;
        case EmojiSkinTonePreference::mediumLight:
            name = "Medium-Light";
            break;
        case EmojiSkinTonePreference::medium:
            name = "Medium";
            break;
        case EmojiSkinTonePreference::mediumDark:
            name = "Medium-Dark";
            break;
        case EmojiSkinTonePreference::dark:
            name = "Dark";
            break;
    }
    name += ' ';
    unicode::appendScalar(name, kWavingHand);
    // The modifier has to follow the hand directly, with nothing in between, to be drawn as one
    // toned emoji. Neutral leaves the plain hand.
    if (auto modifier = skinToneModifier(tone)) unicode::appendScalar(name, *modifier);
    return name;
}

std::string description(EmojiGenderPreference gender) {
    switch (gender) {
        case EmojiGenderPreference::neutral:
            return "Gender-Neutral " + unicode::fromScalar(0x1F9D1);
        case EmojiGenderPreference::female:
            return "Female " + unicode::fromScalar(0x1F469);
        case EmojiGenderPreference::male:
            return "Male " + unicode::fromScalar(0x1F468);
    }
    return {};
}

// Each choice has its own bits, so the parts can be joined with OR. Medium-dark (index 4) with
// vanilla on and female (index 1) gives 0x4 | 0x100 | 0x10000 = 0x10104.
std::uint32_t EmojiVariantPreferences::packed() const {
    return caseIndex(kAllEmojiSkinTones, skinTone) | (includeVanilla ? 1u << 8 : 0u) |
           (caseIndex(kAllEmojiGenders, gender) << 16);
}

// Masks each field before the lookup, so bits 9–15 and 24–31 are ignored. From 0x10104 it reads
// tone 4, vanilla on and gender 1; a tone index of 9 is past the six cases and becomes neutral.
EmojiVariantPreferences EmojiVariantPreferences::unpacked(std::uint32_t word) {
    return {caseAt(kAllEmojiSkinTones, word & 0xFF), ((word >> 8) & 1) != 0,
            caseAt(kAllEmojiGenders, (word >> 16) & 0xFF)};
}

// Reads the observers at the moment of the call. The result is a plain copy that does not follow
// later changes to the settings.
EmojiVariantPreferences EmojiVariantPreferences::current() {
    return {EmojiSettings::preferredSkinTone().value(), EmojiSettings::includeVanillaVariants().value(),
            EmojiSettings::preferredGender().value()};
}

PreferenceObserver<bool>& EmojiSettings::completionEnabled() {
    // The function-local static is initialized once, even when several threads arrive together,
    // and each later call returns the same observer. The other accessors follow this pattern.
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::emojiCompletionEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& EmojiSettings::shortcutsEnabled() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::emojiShortcutsEnabled, true);
    return *observer;
}

PreferenceObserver<std::string>& EmojiSettings::triggerCharacter() {
    static auto observer =
        PreferenceObserver<std::string>::makeStringObserver(PromptPreferenceKeys::emojiTriggerCharacter, ":");
    return *observer;
}

PreferenceObserver<std::string>& EmojiSettings::secondaryTriggerCharacter() {
    static auto observer =
        PreferenceObserver<std::string>::makeStringObserver(PromptPreferenceKeys::emojiSecondaryTriggerCharacter, ";");
    return *observer;
}

PreferenceObserver<bool>& EmojiSettings::secondaryTriggerEnabled() {
    // A switch separate from the character itself, so the secondary trigger can be turned off
    // without losing the character that was chosen.
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::emojiSecondaryTriggerEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& EmojiSettings::emoticonTriggersEnabled() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::emojiEmoticonTriggersEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& EmojiSettings::heartTriggersEnabled() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::emojiHeartTriggersEnabled, true);
    return *observer;
}

PreferenceObserver<EmojiSkinTonePreference>& EmojiSettings::preferredSkinTone() {
    // The enum settings use the general factory, which is given the shared store explicitly,
    // unlike the bool and string ones.
    static auto observer = PreferenceObserver<EmojiSkinTonePreference>::create(
        MainAppPreferences::sharedInstance(), PromptPreferenceKeys::emojiPreferredSkinTone,
        EmojiSkinTonePreference::neutral);
    return *observer;
}

PreferenceObserver<bool>& EmojiSettings::includeVanillaVariants() {
    // Off by default, unlike the other switches here.
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::emojiIncludeVanillaVariants, false);
    return *observer;
}

PreferenceObserver<EmojiGenderPreference>& EmojiSettings::preferredGender() {
    static auto observer = PreferenceObserver<EmojiGenderPreference>::create(MainAppPreferences::sharedInstance(),
                                                                             PromptPreferenceKeys::emojiPreferredGender,
                                                                             EmojiGenderPreference::neutral);
    return *observer;
}

}  // namespace quillet
