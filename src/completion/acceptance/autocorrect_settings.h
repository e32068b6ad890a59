// The settings of autocorrection: the master switch, its diagnostics, the two steps of the
// spelling check that can be turned off, the score margin, whether corrections found during
// generation are shown, the previous-word check after a sentence's end, and how a correction
// is drawn. Each observer is built on first use and read at every use.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/outside_input.h"
#include "overlays/autocorrect_display_info.h"
#include "preferences/preference_observer.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

// How a correction is drawn: the whole mistyped word struck, or only what follows the
// characters both words begin with.
enum class ADS { fullWord, partialDiff };

std::string_view rawValue(ADS style);
std::optional<ADS> adsFromRawValue(std::string_view raw);

template <>
struct UserDefaultsRawRepresentable<ADS> {
    static constexpr std::array<std::pair<ADS, const char*>, 2> rawValues{{
        {ADS::fullWord, "fullWord"},
        {ADS::partialDiff, "partialDiff"},
    }};
};

template <>
struct UserDefaultsRawRepresentable<ARM> {
    static constexpr std::array<std::pair<ARM, const char*>, 2> rawValues{{
        {ARM::strikethrough, "strikethrough"},
        {ARM::backdrop, "backdrop"},
    }};
};

// The user-defaults keys. Stored settings are found by their key, so a key never changes once
// it has shipped.
struct AutocorrectPreferenceKeys {
    // Bool, default on: the master switch; off, no word is checked or corrected.
    static constexpr std::string_view autocorrectEnabled = "Autocorrect_enabled";
    // Bool, default off: the diagnostic lines of autocorrection and of the word alternatives.
    static constexpr std::string_view autocorrectLogging = "Autocorrect_logging";
    // Bool, default on: a text whose dominant language is not accepted is not corrected.
    static constexpr std::string_view languageGateEnabled = "Autocorrect_languageGateEnabled";
    // Bool, default on: a flagged word is checked again on its own.
    static constexpr std::string_view isolatedRecheckEnabled = "Autocorrect_isolatedRecheckEnabled";
    // Double, default 0.5: how far a guess must score above the typed word (natural log).
    static constexpr std::string_view scoreMargin = "Autocorrect_scoreMargin";
    // Bool, default on: a correction found during generation is served for display.
    static constexpr std::string_view displayEnabled = "Autocorrect_displayEnabled";
    // Bool, default on: the previous word is checked after a full stop, "!" or "?" too.
    static constexpr std::string_view previousWordCheckAfterPunctuation =
        "Autocorrect_previousWordCheckAfterPunctuation";
    // ADS, default partialDiff; ARM, default strikethrough; Bool, default on.
    static constexpr std::string_view displayStyle = "Autocorrect_displayStyle";
    static constexpr std::string_view renderingMode = "Autocorrect_renderingMode";
    static constexpr std::string_view tailAsContinuation = "Autocorrect_tailAsContinuation";

    // The diagnostics switch is refused to outside input; the rest are asked first.
    static constexpr OutsideInputKey outsideInput[] = {
        {autocorrectEnabled, OutsideInput::confirmFirst},
        {autocorrectLogging, OutsideInput::refused},
        {languageGateEnabled, OutsideInput::confirmFirst},
        {isolatedRecheckEnabled, OutsideInput::confirmFirst},
        {scoreMargin, OutsideInput::confirmFirst},
        {displayEnabled, OutsideInput::confirmFirst},
        {previousWordCheckAfterPunctuation, OutsideInput::confirmFirst},
        {displayStyle, OutsideInput::confirmFirst},
        {renderingMode, OutsideInput::confirmFirst},
        {tailAsContinuation, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

struct AutocorrectSettings {
    static PreferenceObserver<bool>& autocorrectEnabled();
    static PreferenceObserver<bool>& autocorrectLogging();
    static PreferenceObserver<bool>& autocorrectLanguageGateEnabled();
    static PreferenceObserver<bool>& autocorrectIsolatedRecheckEnabled();
    static PreferenceObserver<double>& autocorrectScoreMargin();
    static PreferenceObserver<bool>& autocorrectDisplayEnabled();
    static PreferenceObserver<bool>& previousWordCheckAfterPunctuation();
    static PreferenceObserver<ADS>& autocorrectDisplayStyle();
    static PreferenceObserver<ARM>& autocorrectRenderingMode();
    static PreferenceObserver<bool>& autocorrectTailAsContinuation();
};

}  // namespace quillet
