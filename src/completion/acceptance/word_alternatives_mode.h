// WordAlternativesMode: whether and how the alternatives of a word are offered: never, after a
// pause in typing, or on the reveal shortcut. Stored as its raw text; an unknown text counts as
// not stored (off).
#pragma once

#include <array>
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
inline constexpr OutsideInputKey kWordAlternativesModeOutsideInput[] = {
    {kWordAlternativesModeKey, OutsideInput::confirmFirst}};

// The observed setting over the shared store, built on first use; default off.
PreferenceObserver<WordAlternativesMode>& wordAlternativesModeSetting();

}  // namespace quillet
