/*
 * Ties the placement's settings to stored preferences in two ways. The gaps and offsets are handed
 * out as process-wide observers, so a changed value counts at the next placement, while the
 * paragraph maxima are plain numbers. The defaults repeat the initialisers in
 * OverlayPlacementSettings, so change both together.
 */
#include "completion/acceptance/overlay_placement_settings.h"

#include "preferences/preferences_holder.h"

namespace quillet {

using Keys = OverlayPlacementPreferenceKeys;

// Function-local statics: each is built once, under the language's one-time initialisation.
PreferenceObserver<double>& OverlayPlacementSettingObservers::singleCompletionCaretGap() {
    static const auto made = PreferenceObserver<double>::makeDoubleObserver(Keys::singleCompletionCaretGap, 0.0);
    // The const covers the handle, not the observer: callers share one mutable object, and a value
    // set by one is seen by the rest.
    return *made;
}
PreferenceObserver<double>& OverlayPlacementSettingObservers::singleCompletionZeroWidthCaretGap() {
    static const auto made =
        PreferenceObserver<double>::makeDoubleObserver(Keys::singleCompletionZeroWidthCaretGap, 1.0);
    return *made;
}
PreferenceObserver<double>& OverlayPlacementSettingObservers::inlinePanelCaretGap() {
    static const auto made = PreferenceObserver<double>::makeDoubleObserver(Keys::inlinePanelCaretGap, 0.0);
    return *made;
}
PreferenceObserver<double>& OverlayPlacementSettingObservers::inlinePanelZeroWidthCaretGap() {
    static const auto made = PreferenceObserver<double>::makeDoubleObserver(Keys::inlinePanelZeroWidthCaretGap, 1.0);
    return *made;
}
PreferenceObserver<double>& OverlayPlacementSettingObservers::pickerTailCaretOffset() {
    static const auto made = PreferenceObserver<double>::makeDoubleObserver(Keys::pickerTailCaretOffset, 0.0);
    return *made;
}
PreferenceObserver<double>& OverlayPlacementSettingObservers::pickerTailZeroWidthCaretOffset() {
    static const auto made = PreferenceObserver<double>::makeDoubleObserver(Keys::pickerTailZeroWidthCaretOffset, 0.5);
    return *made;
}

double OverlayPlacementSettingObservers::maximumParagraphHeadIndent() {
    // The fallback applies only when nothing is stored, so a stored 0 stays 0. Later changes wait
    // for the next process.
    static const double value =
        MainAppPreferences::sharedInstance().storedDouble(Keys::maximumParagraphHeadIndent).value_or(50.0);
    return value;
}
double OverlayPlacementSettingObservers::maximumParagraphTailIndent() {
    // With the defaults, a paragraph 20 points in gets both indents, one 40 in only the head
    // indent.
    static const double value =
        MainAppPreferences::sharedInstance().storedDouble(Keys::maximumParagraphTailIndent).value_or(30.0);
    return value;
}

}  // namespace quillet
