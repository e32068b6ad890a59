// WordAlternativesMode: whether and how the alternatives of a word are offered: never, after a
// pause in typing, or on the reveal shortcut. Stored as its raw text; an unknown text counts as
// not stored (off). Also the other settings of the word alternatives, read at every use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

enum class WordAlternativesMode { off, afterPause, onShortcut };

template <>
struct UserDefaultsRawRepresentable<WordAlternativesMode> {
    static constexpr std::array<std::pair<WordAlternativesMode, const char*>, 3> rawValues{{
        {WordAlternativesMode::off, "off"},
        {WordAlternativesMode::afterPause, "afterPause"},
        {WordAlternativesMode::onShortcut, "onShortcut"},
    }};
};

std::string_view rawValue(WordAlternativesMode mode);
// Exact raw texts only.
std::optional<WordAlternativesMode> wordAlternativesModeFromRawValue(std::string_view raw);

inline constexpr const char kWordAlternativesModeKey[] = "WordAlternatives_mode";

// The user-defaults keys. Stored settings are found by their key, so a key never changes once
// it has shipped.
struct WordAlternativesPreferenceKeys {
    // WordAlternativesMode, default off.
    static constexpr std::string_view mode = kWordAlternativesModeKey;
    // Double seconds, default 2.0: the pause after a placed suggestion before the list shows.
    static constexpr std::string_view pauseDelay = "WordAlternatives_pauseDelay";
    // Bool, default on: the shown suggestion's next word leads the list.
    static constexpr std::string_view leadWithSuggestedWord = "WordAlternatives_leadWithSuggestedWord";
    // Integer, default 8, read clamped to 1...9: how many sequences the narrow generation runs.
    static constexpr std::string_view searchWidth = "WordAlternatives_searchWidth";
    // Integer, default 16: the narrow generation's most tokens per sequence.
    static constexpr std::string_view maxCompletionLength = "WordAlternatives_maxCompletionLength";

    // The pause is a timing bound and refused to outside input; the rest are asked first.
    static constexpr OutsideInputKey outsideInput[] = {
        {mode, OutsideInput::confirmFirst},
        {pauseDelay, OutsideInput::refused},
        {leadWithSuggestedWord, OutsideInput::confirmFirst},
        {searchWidth, OutsideInput::confirmFirst},
        {maxCompletionLength, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

// The observed setting over the shared store, built on first use; default off.
PreferenceObserver<WordAlternativesMode>& wordAlternativesModeSetting();

struct WordAlternativesSettings {
    static PreferenceObserver<WordAlternativesMode>& mode() { return wordAlternativesModeSetting(); }
    static PreferenceObserver<double>& pauseDelay();           // 2.0
    static PreferenceObserver<bool>& leadWithSuggestedWord();  // true
    // The stored width clamped to 1...9.
    static int searchWidth();                                        // 8
    static PreferenceObserver<std::int64_t>& maxCompletionLength();  // 16
};

}  // namespace quillet
