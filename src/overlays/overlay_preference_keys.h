// The user-defaults keys of the suggestion overlays. Stored settings are found by their key,
// so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct OverlayPreferenceKeys {
    // Integer, default 200: the level of every overlay window.
    static constexpr std::string_view overlayWindowLevel = "Overlay_windowLevel";
    // The backdrop under a single completion, each read at every use: the style (a
    // CompletionBackdropStyle raw value, default "customBlur"), the blur radius (double,
    // default 3) and the tint alpha (double, default 0.5).
    static constexpr std::string_view backdropStyle = "CompletionBackdrop_style";
    static constexpr std::string_view backdropBlurRadius = "CompletionBackdrop_blurRadius";
    static constexpr std::string_view backdropTintAlpha = "CompletionBackdrop_tintAlpha";
    // The single completion overlay. Boolean, default on: draw through the layout manager.
    static constexpr std::string_view useLayoutManager = "SingleCompletionOverlay_useLayoutManager";
    // Double, default 1.3: the opacity factor on dark backgrounds.
    static constexpr std::string_view darkBackgroundOpacityBoost = "SingleCompletionOverlay_darkBackgroundOpacityBoost";
    // Boolean, default on: adapt the suggestion colour to the background.
    static constexpr std::string_view adaptSuggestionColorToBackground =
        "SingleCompletionOverlay_adaptSuggestionColorToBackground";
    // Double, default 0.5: the luminance target of that adaptation.
    static constexpr std::string_view suggestionContrastTarget = "SingleCompletionOverlay_suggestionContrastTarget";
    // Double, unset by default, read once: the grey level of the default suggestion colour.
    static constexpr std::string_view suggestionGreyLevel = "SingleCompletionOverlay_suggestionGreyLevel";
    // Integer, default 0, read once: tint each token by its probability (a diagnostic).
    static constexpr std::string_view tokenProbabilityTint = "SingleCompletionOverlay_tokenProbabilityTint";
    // Double, default 1: the thickness of the autocorrection strike line.
    static constexpr std::string_view strikethroughThickness = "SingleCompletionOverlay_strikethroughThickness";
    // Boolean, default on, observed: a field without a caret rectangle may get the text mirror.
    static constexpr std::string_view textMirrorEnabled = "TextMirror_enabled";

    // The inline suggestions list, each read at every use. Booleans, default off: the
    // monospaced list font, no badge on a single suggestion, the classic look on every system.
    // The badge side is an InlineSuggestionBadgePosition raw value, default "leading".
    static constexpr std::string_view inlineListMonospacedFont = "InlineSuggestionsList_monospacedFont";
    static constexpr std::string_view inlineListBadgePosition = "InlineSuggestionsList_badgePosition";
    static constexpr std::string_view inlineListHideSingleBadge = "InlineSuggestionsList_hideSingleBadge";
    static constexpr std::string_view inlineListClassicLook = "InlineSuggestionsList_classicLook";

    // The word-alternatives list, each read at every use: the largest list font (points,
    // default 16), the background and text opacities (0.55, 0.66), the emoji font and badge
    // sizes (19, 15), the short names' font size (12) and length in characters (integer, 32).
    static constexpr std::string_view wordListMaximumFontSize = "WordAlternativesList_maximumFontSize";
    static constexpr std::string_view wordListBackgroundOpacity = "WordAlternativesList_backgroundOpacity";
    static constexpr std::string_view wordListTextOpacity = "WordAlternativesList_textOpacity";
    static constexpr std::string_view wordListEmojiFontSize = "WordAlternativesList_emojiFontSize";
    static constexpr std::string_view wordListEmojiBadgeSize = "WordAlternativesList_emojiBadgeSize";
    static constexpr std::string_view wordListShortNameFontSize = "WordAlternativesList_shortNameFontSize";
    static constexpr std::string_view wordListShortNameMaximumLength = "WordAlternativesList_shortNameMaximumLength";

    // The smart-insert warning, the text mirror and its placement. Booleans, default off,
    // observed: the warning is switched off, the mirror's information line was dismissed. The
    // lines mirrored from each part (integer, default 5, observed). Read once: the caret's blink
    // interval (seconds, default 0.5) and width (points, default 1), and whether the mirror
    // sits below the field (default off: above it).
    static constexpr std::string_view smartInsertWarningOff = "SmartInsertWarning_off";
    static constexpr std::string_view mirroredLineCount = "TextMirror_mirroredLineCount";
    static constexpr std::string_view textMirrorInfoMessageDismissed = "TextMirror_infoMessageDismissed";
    static constexpr std::string_view caretBlinkInterval = "TextMirror_caretBlinkInterval";
    static constexpr std::string_view caretWidth = "TextMirror_caretWidth";
    static constexpr std::string_view textMirrorBelowField = "TextMirror_belowField";
    // The accessory button beside the field. Booleans: shown (default on, observed) and its
    // alternative icon (default off, read at each drawing of the icon). The document editor's
    // prompt writes the focus tracking's don't-show-again setting, which decides its showing.
    static constexpr std::string_view accessoryButtonEnabled = "AccessoryButton_enabled";
    static constexpr std::string_view accessoryButtonAlternativeIcon = "AccessoryButton_alternativeIcon";

    // Whether input from outside may change each key (see OutsideInputRegistry): the
    // diagnostic tint and the caret's blink interval (a timing) are refused.
    static constexpr OutsideInputKey outsideInput[] = {
        {overlayWindowLevel, OutsideInput::confirmFirst},
        {backdropStyle, OutsideInput::confirmFirst},
        {backdropBlurRadius, OutsideInput::confirmFirst},
        {backdropTintAlpha, OutsideInput::confirmFirst},
        {useLayoutManager, OutsideInput::confirmFirst},
        {darkBackgroundOpacityBoost, OutsideInput::confirmFirst},
        {adaptSuggestionColorToBackground, OutsideInput::confirmFirst},
        {suggestionContrastTarget, OutsideInput::confirmFirst},
        {suggestionGreyLevel, OutsideInput::confirmFirst},
        {tokenProbabilityTint, OutsideInput::refused},
        {strikethroughThickness, OutsideInput::confirmFirst},
        {textMirrorEnabled, OutsideInput::confirmFirst},
        {inlineListMonospacedFont, OutsideInput::confirmFirst},
        {inlineListBadgePosition, OutsideInput::confirmFirst},
        {inlineListHideSingleBadge, OutsideInput::confirmFirst},
        {inlineListClassicLook, OutsideInput::confirmFirst},
        {wordListMaximumFontSize, OutsideInput::confirmFirst},
        {wordListBackgroundOpacity, OutsideInput::confirmFirst},
        {wordListTextOpacity, OutsideInput::confirmFirst},
        {wordListEmojiFontSize, OutsideInput::confirmFirst},
        {wordListEmojiBadgeSize, OutsideInput::confirmFirst},
        {wordListShortNameFontSize, OutsideInput::confirmFirst},
        {wordListShortNameMaximumLength, OutsideInput::confirmFirst},
        {smartInsertWarningOff, OutsideInput::confirmFirst},
        {mirroredLineCount, OutsideInput::confirmFirst},
        {textMirrorInfoMessageDismissed, OutsideInput::confirmFirst},
        {caretBlinkInterval, OutsideInput::refused},
        {caretWidth, OutsideInput::confirmFirst},
        {textMirrorBelowField, OutsideInput::confirmFirst},
        {accessoryButtonEnabled, OutsideInput::confirmFirst},
        {accessoryButtonAlternativeIcon, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
