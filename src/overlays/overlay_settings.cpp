/*
 * Gives the overlay settings one accessor apiece, tying a stored key to its default. Live settings
 * return a PreferenceObserver that is created on the first call and then shared by all callers.
 * Settings read once are gathered into a struct at first use and stay fixed for the rest of the
 * process, whatever is stored later. Tests can put their own struct in front of those, since a
 * static that is already filled cannot be read again.
 */
#include "overlays/overlay_settings.h"

#include <algorithm>
#include <limits>

#include "overlays/overlay_preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "ui/appearance.h"

namespace quillet {

namespace {

using Keys = OverlayPreferenceKeys;

// Empty means no override. Being a function-local static, it is ready whenever it is first asked
// for, whatever the order of static initialisation.
std::optional<OverlaySettings::ReadOnce>& readOnceOverride() {
    static std::optional<OverlaySettings::ReadOnce> values;
    return values;
}

// Kept apart from the other override, so a test that fixes the mirror's values leaves readOnce
// untouched, and the reverse.
std::optional<OverlaySettings::TextMirrorReadOnce>& textMirrorReadOnceOverride() {
    static std::optional<OverlaySettings::TextMirrorReadOnce> values;
    return values;
}

}  // namespace

// The static owns the observer, so the reference stays valid between calls. The key and default
// count only in the first call; the accessors below follow the same pattern.
PreferenceObserver<std::int64_t>& OverlaySettings::overlayWindowLevel() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::overlayWindowLevel, 200);
    return *observer;
}

// The setting is stored with 64 bits but a window level has 32, so the value is clamped before the
// cast. A stored 3,000,000,000 becomes 2,147,483,647; a bare cast would wrap it to -1,294,967,296.
// The clamp's type is spelled out because the limits are 32-bit values and deduction would fail on
// the mix.
NSWindow::Level OverlaySettings::windowLevel() {
    const std::int64_t level = overlayWindowLevel().value();
    return NSWindow::Level{static_cast<std::int32_t>(std::clamp<std::int64_t>(
        level, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))};
}

PreferenceObserver<bool>& OverlaySettings::accessoryButtonEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::accessoryButtonEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::accessoryButtonAlternativeIcon() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::accessoryButtonAlternativeIcon, false);
    return *observer;
}

// Enum settings use create, with the shared store and an enum value as default, where the plain
// types have their own make functions. The badge position below does the same.
PreferenceObserver<CompletionBackdropStyle>& OverlaySettings::backdropStyle() {
    static auto observer = PreferenceObserver<CompletionBackdropStyle>::create(
        MainAppPreferences::sharedInstance(), Keys::backdropStyle, CompletionBackdropStyle::customBlur);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::backdropBlurRadius() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::backdropBlurRadius, 3.0);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::backdropTintAlpha() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::backdropTintAlpha, 0.5);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::useLayoutManager() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::useLayoutManager, true);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::darkBackgroundOpacityBoost() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::darkBackgroundOpacityBoost, 1.3);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::adaptSuggestionColorToBackground() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::adaptSuggestionColorToBackground, true);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::suggestionContrastTarget() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::suggestionContrastTarget, 0.5);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::strikethroughThickness() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::strikethroughThickness, 1.0);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::inlineListMonospacedFont() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::inlineListMonospacedFont, false);
    return *observer;
}

PreferenceObserver<InlineSuggestionBadgePosition>& OverlaySettings::inlineListBadgePosition() {
    static auto observer = PreferenceObserver<InlineSuggestionBadgePosition>::create(
        MainAppPreferences::sharedInstance(), Keys::inlineListBadgePosition, InlineSuggestionBadgePosition::leading);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::inlineListHideSingleBadge() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::inlineListHideSingleBadge, false);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::inlineListClassicLook() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::inlineListClassicLook, false);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::wordListMaximumFontSize() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::wordListMaximumFontSize, 16.0);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::wordListBackgroundOpacity() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::wordListBackgroundOpacity, 0.55);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::wordListTextOpacity() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::wordListTextOpacity, 0.66);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::wordListEmojiFontSize() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::wordListEmojiFontSize, 19.0);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::wordListEmojiBadgeSize() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::wordListEmojiBadgeSize, 15.0);
    return *observer;
}

PreferenceObserver<double>& OverlaySettings::wordListShortNameFontSize() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::wordListShortNameFontSize, 12.0);
    return *observer;
}

PreferenceObserver<std::int64_t>& OverlaySettings::wordListShortNameMaximumLength() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::wordListShortNameMaximumLength, 32);
    return *observer;
}

// The returned reference points either into the override or at the static. Do not keep one across
// setReadOnceForTesting, which replaces or destroys the override's value.
const OverlaySettings::ReadOnce& OverlaySettings::readOnce() {
    // Checked on every call and before the static, so a test that sets an override first never
    // causes the stored values to be read.
    if (const auto& values = readOnceOverride()) return *values;
    // The lambda runs once, on the first call without an override, and C++ makes other threads
    // wait for it. A key changed afterwards takes effect at the next start.
    static const ReadOnce values = [] {
        const auto& store = MainAppPreferences::sharedInstance();
        ReadOnce read;
        // Comes from Appearance rather than from a key of this folder, yet is frozen together with
        // the others.
        read.suggestionTextOpacity = Appearance::opacity::completionText();
        // Stays optional, so an absent setting remains distinct from a stored grey level of 0. The
        // tint below needs no such distinction: absent and 0 both give 0.
        read.suggestionGreyLevel = store.storedValue<double>(Keys::suggestionGreyLevel);
        read.tokenProbabilityTint = store.storedValue<std::int64_t>(Keys::tokenProbabilityTint).value_or(0);
        return read;
    }();
    return values;
}

// Passing nullopt removes the override; readOnce then returns the values from its first plain
// read, or reads them now if there was none.
void OverlaySettings::setReadOnceForTesting(std::optional<ReadOnce> values) { readOnceOverride() = std::move(values); }

PreferenceObserver<bool>& OverlaySettings::smartInsertWarningOff() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::smartInsertWarningOff, false);
    return *observer;
}

PreferenceObserver<std::int64_t>& OverlaySettings::mirroredLineCount() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::mirroredLineCount, 5);
    return *observer;
}

PreferenceObserver<bool>& OverlaySettings::textMirrorInfoMessageDismissed() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::textMirrorInfoMessageDismissed, false);
    return *observer;
}

// Works as readOnce does, with its own override and its own static, so the two groups may be read
// at different moments.
const OverlaySettings::TextMirrorReadOnce& OverlaySettings::textMirrorReadOnce() {
    if (const auto& values = textMirrorReadOnceOverride()) return *values;
    static const TextMirrorReadOnce values = [] {
        const auto& store = MainAppPreferences::sharedInstance();
        TextMirrorReadOnce read;
        // The fallbacks are the struct's own initial values, so the defaults are not repeated
        // here. Each key falls back by itself: with only a caret width of 2 stored, the width
        // becomes 2 while the interval and the placement keep their defaults.
        read.caretBlinkInterval = store.storedValue<double>(Keys::caretBlinkInterval).value_or(read.caretBlinkInterval);
        read.caretWidth = store.storedValue<double>(Keys::caretWidth).value_or(read.caretWidth);
        read.textMirrorBelowField =
            store.storedValue<bool>(Keys::textMirrorBelowField).value_or(read.textMirrorBelowField);
        return read;
    }();
    return values;
}

// As with setReadOnceForTesting, nullopt ends the override, and references obtained while it was
// set must not be used afterwards.
void OverlaySettings::setTextMirrorReadOnceForTesting(std::optional<TextMirrorReadOnce> values) {
    textMirrorReadOnceOverride() = std::move(values);
}

}  // namespace quillet
