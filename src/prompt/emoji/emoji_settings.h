// The emoji settings: the observed switches and triggers, the preferred skin tone and gender
// with their descriptions, and the packed word in which the variant choices travel to the
// preparation of emoji completions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text/unicode.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

enum class EmojiSkinTonePreference { neutral, light, mediumLight, medium, mediumDark, dark };
enum class EmojiGenderPreference { neutral, female, male };

template <>
struct UserDefaultsRawRepresentable<EmojiSkinTonePreference> {
    static constexpr std::array rawValues{std::pair{EmojiSkinTonePreference::neutral, "neutral"},
                                          std::pair{EmojiSkinTonePreference::light, "light"},
                                          std::pair{EmojiSkinTonePreference::mediumLight, "mediumLight"},
                                          std::pair{EmojiSkinTonePreference::medium, "medium"},
                                          std::pair{EmojiSkinTonePreference::mediumDark, "mediumDark"},
                                          std::pair{EmojiSkinTonePreference::dark, "dark"}};
};

template <>
struct UserDefaultsRawRepresentable<EmojiGenderPreference> {
    static constexpr std::array rawValues{std::pair{EmojiGenderPreference::neutral, "neutral"},
                                          std::pair{EmojiGenderPreference::female, "female"},
                                          std::pair{EmojiGenderPreference::male, "male"}};
};

inline constexpr std::array<EmojiSkinTonePreference, 6> kAllEmojiSkinTones{
    EmojiSkinTonePreference::neutral, EmojiSkinTonePreference::light,      EmojiSkinTonePreference::mediumLight,
    EmojiSkinTonePreference::medium,  EmojiSkinTonePreference::mediumDark, EmojiSkinTonePreference::dark};
inline constexpr std::array<EmojiGenderPreference, 3> kAllEmojiGenders{
    EmojiGenderPreference::neutral, EmojiGenderPreference::female, EmojiGenderPreference::male};

std::string_view rawValue(EmojiSkinTonePreference tone);
std::string_view rawValue(EmojiGenderPreference gender);
// Exact and case-sensitive; none for any other text.
std::optional<EmojiSkinTonePreference> emojiSkinToneFromRawValue(std::string_view raw);
std::optional<EmojiGenderPreference> emojiGenderFromRawValue(std::string_view raw);

// What the settings show: the name and the waving hand or person in that variant.
std::string description(EmojiSkinTonePreference tone);
std::string description(EmojiGenderPreference gender);

// The skin-tone modifier of a tone; none for neutral.
std::optional<unicode::Scalar> skinToneModifier(EmojiSkinTonePreference tone);

// The three variant choices as one word: the tone's case index in bits 0–7, include-vanilla
// in bit 8, the gender's case index in bits 16–23.
struct EmojiVariantPreferences {
    EmojiSkinTonePreference skinTone = EmojiSkinTonePreference::neutral;
    bool includeVanilla = false;
    EmojiGenderPreference gender = EmojiGenderPreference::neutral;

    std::uint32_t packed() const;
    // Indexes that name no case read as neutral.
    static EmojiVariantPreferences unpacked(std::uint32_t word);
    // The current values of the three settings.
    static EmojiVariantPreferences current();

    friend bool operator==(const EmojiVariantPreferences&, const EmojiVariantPreferences&) = default;
};

// The observed settings over the shared store, each made on first use.
struct EmojiSettings {
    static PreferenceObserver<bool>& completionEnabled();                     // default true
    static PreferenceObserver<bool>& shortcutsEnabled();                      // default true
    static PreferenceObserver<std::string>& triggerCharacter();               // default ":"
    static PreferenceObserver<std::string>& secondaryTriggerCharacter();      // default ";"
    static PreferenceObserver<bool>& secondaryTriggerEnabled();               // default true
    static PreferenceObserver<bool>& emoticonTriggersEnabled();               // default true
    static PreferenceObserver<bool>& heartTriggersEnabled();                  // default true
    static PreferenceObserver<EmojiSkinTonePreference>& preferredSkinTone();  // default neutral
    static PreferenceObserver<bool>& includeVanillaVariants();                // default false
    static PreferenceObserver<EmojiGenderPreference>& preferredGender();      // default neutral
};

}  // namespace quillet
