#include "screencontext/text_field_context_capture.h"

#include "foundation/password_managers.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/set_preference_observer.h"
#include "screencontext/screen_context_preference_keys.h"

namespace quillet {

namespace {
using Keys = ScreenContextPreferenceKeys;
}  // namespace

PreferenceObserver<bool>& TextFieldContextCapture::screenshotContextEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::screenshotContextEnabled, true);
    return *observer;
}

const std::set<std::string>& TextFieldContextCapture::defaultExcludedBundleIdentifiers() {
    static const std::set<std::string> identifiers(kPasswordManagerBundleIdentifiers.begin(),
                                                   kPasswordManagerBundleIdentifiers.end());
    return identifiers;
}

SetPreferenceObserver<std::string>& TextFieldContextCapture::screenshotExcludedBundleIdentifiers() {
    static auto observer = SetPreferenceObserver<std::string>::create(MainAppPreferences::sharedInstance(),
                                                                      Keys::screenshotExcludedBundleIdentifiers,
                                                                      defaultExcludedBundleIdentifiers(), "-");
    return *observer;
}

PreferenceObserver<TextFieldContextCapture::ScreenshotCaptureMode>& TextFieldContextCapture::screenshotCaptureMode() {
    static auto observer = PreferenceObserver<ScreenshotCaptureMode>::create(
        MainAppPreferences::sharedInstance(), Keys::screenshotCaptureMode, ScreenshotCaptureMode::legacy);
    return *observer;
}

PreferenceObserver<TextFieldContextCapture::OCRScope>& TextFieldContextCapture::ocrScope() {
    static auto observer = PreferenceObserver<OCRScope>::create(MainAppPreferences::sharedInstance(), Keys::ocrScope,
                                                                OCRScope::fullWindow);
    return *observer;
}

PreferenceObserver<double>& TextFieldContextCapture::ocrTimeout() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::ocrTimeout, 3.0);
    return *observer;
}

PreferenceObserver<std::int64_t>& TextFieldContextCapture::maxConcurrentOCRRequests() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::maxConcurrentOCRRequests, 4);
    return *observer;
}

PreferenceObserver<bool>& TextFieldContextCapture::strictTranscriptLineFilter() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::strictTranscriptLineFilter, false);
    return *observer;
}

PreferenceObserver<bool>& TextFieldContextCapture::joinAdjacentTranscriptLines() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::joinAdjacentTranscriptLines, false);
    return *observer;
}

PreferenceObserver<bool>& TextFieldContextCapture::smartTranscriptParagraphs() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::smartTranscriptParagraphs, true);
    return *observer;
}

PreferenceObserver<bool>& TextFieldContextCapture::pasteboardContextEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::pasteboardContextEnabled, false);
    return *observer;
}

PreferenceObserver<double>& TextFieldContextCapture::pasteboardContextMaxAge() {
    static auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::pasteboardContextMaxAge, 600.0);
    return *observer;
}

PreferenceObserver<bool>& TextFieldContextCapture::verboseScreenshotLogging() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::verboseScreenshotLogging, false);
    return *observer;
}

bool TextFieldContextCapture::screenshotDebugDump() {
    static const bool value = MainAppPreferences::lazyBoolPreference(Keys::screenshotDebugDump);
    return value;
}

bool TextFieldContextCapture::ocrUsesLanguageCorrection() {
    static const bool value = MainAppPreferences::readBoolDefaultTrue(Keys::ocrUsesLanguageCorrection);
    return value;
}

bool TextFieldContextCapture::maskTextFieldInScreenshot() {
    static const bool value = MainAppPreferences::readBoolDefaultTrue(Keys::maskTextFieldInScreenshot);
    return value;
}

bool TextFieldContextCapture::greyscaleOCRImage() {
    static const bool value = MainAppPreferences::lazyBoolPreference(Keys::greyscaleOCRImage);
    return value;
}

std::int64_t TextFieldContextCapture::ocrMaxImageDimension() {
    static const std::int64_t value =
        MainAppPreferences::sharedInstance().storedInt(Keys::ocrMaxImageDimension).value_or(2000);
    return value;
}

bool TextFieldContextCapture::mayCaptureScreenshot(std::string_view bundleIdentifier) {
    if (!screenshotContextEnabled().value()) return false;
    return !screenshotExcludedBundleIdentifiers().value().contains(std::string(bundleIdentifier));
}

}  // namespace quillet
