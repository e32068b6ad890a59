// The settings of the suggestion overlays: observed ones, made on first use and read at every
// use, and the few read once per process.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/appkit/ns_window.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

// How the backdrop under a single completion is drawn.
enum class CompletionBackdropStyle { solidColor, visualEffect, customBlur, windowServerBlur };

template <>
struct UserDefaultsRawRepresentable<CompletionBackdropStyle> {
    static constexpr std::array rawValues{std::pair{CompletionBackdropStyle::solidColor, "solidColor"},
                                          std::pair{CompletionBackdropStyle::visualEffect, "visualEffect"},
                                          std::pair{CompletionBackdropStyle::customBlur, "customBlur"},
                                          std::pair{CompletionBackdropStyle::windowServerBlur, "windowServerBlur"}};
};

// The side of the badge in each row of the inline suggestions list.
enum class InlineSuggestionBadgePosition { leading, trailing };

template <>
struct UserDefaultsRawRepresentable<InlineSuggestionBadgePosition> {
    static constexpr std::array rawValues{std::pair{InlineSuggestionBadgePosition::leading, "leading"},
                                          std::pair{InlineSuggestionBadgePosition::trailing, "trailing"}};
};

struct OverlaySettings {
    OverlaySettings() = delete;

    static PreferenceObserver<std::int64_t>& overlayWindowLevel();  // default 200
    // The level every overlay window takes when it is made: the setting, held to 32 bits.
    static NSWindow::Level windowLevel();
    static PreferenceObserver<CompletionBackdropStyle>& backdropStyle();  // default customBlur
    static PreferenceObserver<double>& backdropBlurRadius();              // default 3
    static PreferenceObserver<double>& backdropTintAlpha();               // default 0.5
    static PreferenceObserver<bool>& useLayoutManager();                  // default true
    static PreferenceObserver<double>& darkBackgroundOpacityBoost();      // default 1.3
    static PreferenceObserver<bool>& adaptSuggestionColorToBackground();  // default true
    static PreferenceObserver<double>& suggestionContrastTarget();        // default 0.5
    static PreferenceObserver<double>& strikethroughThickness();          // default 1

    // The inline suggestions list.
    static PreferenceObserver<bool>& inlineListMonospacedFont();                          // default false
    static PreferenceObserver<InlineSuggestionBadgePosition>& inlineListBadgePosition();  // default leading
    static PreferenceObserver<bool>& inlineListHideSingleBadge();                         // default false
    static PreferenceObserver<bool>& inlineListClassicLook();                             // default false

    // The word-alternatives list.
    static PreferenceObserver<double>& wordListMaximumFontSize();               // default 16
    static PreferenceObserver<double>& wordListBackgroundOpacity();             // default 0.55
    static PreferenceObserver<double>& wordListTextOpacity();                   // default 0.66
    static PreferenceObserver<double>& wordListEmojiFontSize();                 // default 19
    static PreferenceObserver<double>& wordListEmojiBadgeSize();                // default 15
    static PreferenceObserver<double>& wordListShortNameFontSize();             // default 12
    static PreferenceObserver<std::int64_t>& wordListShortNameMaximumLength();  // default 32

    // The smart-insert warning and the text mirror.
    static PreferenceObserver<bool>& smartInsertWarningOff();           // default false
    static PreferenceObserver<std::int64_t>& mirroredLineCount();       // default 5
    static PreferenceObserver<bool>& textMirrorInfoMessageDismissed();  // default false
    // Read once, at first use, and kept for the process.
    struct TextMirrorReadOnce {
        double caretBlinkInterval = 0.5;  // seconds
        double caretWidth = 1.0;          // points
        bool textMirrorBelowField = false;
    };
    static const TextMirrorReadOnce& textMirrorReadOnce();
    // Replaces the values read once until set back to none. For tests only.
    static void setTextMirrorReadOnceForTesting(std::optional<TextMirrorReadOnce> values);
    // The accessory button.
    static PreferenceObserver<bool>& accessoryButtonEnabled();          // default true
    static PreferenceObserver<bool>& accessoryButtonAlternativeIcon();  // default false

    // Read once, at first use, and kept for the process.
    struct ReadOnce {
        double suggestionTextOpacity = 0.5;         // Appearance.opacity.completionText
        std::optional<double> suggestionGreyLevel;  // unset by default
        std::int64_t tokenProbabilityTint = 0;      // 0: off
    };
    static const ReadOnce& readOnce();
    // Replaces the values read once until set back to none. For tests only.
    static void setReadOnceForTesting(std::optional<ReadOnce> values);
};

}  // namespace quillet
