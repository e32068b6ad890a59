// The keys of the overlay placement's gaps, offsets and paragraph maxima. Stored settings are
// found by their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"

namespace quillet {

struct OverlayPlacementPreferenceKeys {
    // Doubles in points, each observed. Between the caret and the suggestion text (or the inline
    // panel): the first when the caret rectangle has a width and is not the previous character's
    // (default 0), the second otherwise (default 1).
    static constexpr std::string_view singleCompletionCaretGap = "OverlayPlacement_singleCompletionCaretGap";
    static constexpr std::string_view singleCompletionZeroWidthCaretGap =
        "OverlayPlacement_singleCompletionZeroWidthCaretGap";
    static constexpr std::string_view inlinePanelCaretGap = "OverlayPlacement_inlinePanelCaretGap";
    static constexpr std::string_view inlinePanelZeroWidthCaretGap = "OverlayPlacement_inlinePanelZeroWidthCaretGap";
    // Added to the caret's x where the picker's tail points: defaults 0 and 0.5.
    static constexpr std::string_view pickerTailCaretOffset = "OverlayPlacement_pickerTailCaretOffset";
    static constexpr std::string_view pickerTailZeroWidthCaretOffset =
        "OverlayPlacement_pickerTailZeroWidthCaretOffset";
    // Doubles in points, read once: the largest paragraph offset used as head indent (50) and
    // as tail indent (30).
    static constexpr std::string_view maximumParagraphHeadIndent = "OverlayPlacement_maximumParagraphHeadIndent";
    static constexpr std::string_view maximumParagraphTailIndent = "OverlayPlacement_maximumParagraphTailIndent";

    // Layout values only: asked first, like the other overlay geometry.
    static constexpr OutsideInputKey outsideInput[] = {
        {singleCompletionCaretGap, OutsideInput::confirmFirst},
        {singleCompletionZeroWidthCaretGap, OutsideInput::confirmFirst},
        {inlinePanelCaretGap, OutsideInput::confirmFirst},
        {inlinePanelZeroWidthCaretGap, OutsideInput::confirmFirst},
        {pickerTailCaretOffset, OutsideInput::confirmFirst},
        {pickerTailZeroWidthCaretOffset, OutsideInput::confirmFirst},
        {maximumParagraphHeadIndent, OutsideInput::confirmFirst},
        {maximumParagraphTailIndent, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

struct OverlayPlacementSettingObservers {
    static PreferenceObserver<double>& singleCompletionCaretGap();
    static PreferenceObserver<double>& singleCompletionZeroWidthCaretGap();
    static PreferenceObserver<double>& inlinePanelCaretGap();
    static PreferenceObserver<double>& inlinePanelZeroWidthCaretGap();
    static PreferenceObserver<double>& pickerTailCaretOffset();
    static PreferenceObserver<double>& pickerTailZeroWidthCaretOffset();
    // The stored values at the first call of the process, kept.
    static double maximumParagraphHeadIndent();
    static double maximumParagraphTailIndent();
};

}  // namespace quillet
