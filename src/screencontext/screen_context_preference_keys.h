// The user-defaults keys of the screen and clipboard context settings. Stored settings are
// found by their key, so a key never changes once it has shipped. The debug switches and the
// timing bounds carry words that keep them out of reach of outside input; the master switch,
// the exclusion list and the capture choices stay settable after confirmation, so their keys
// avoid those words.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

// Keeps each setting's stored key next to the rule for changing it from outside. A new setting
// needs two entries, the constant and a row in outsideInput; the compiler does not notice a
// missing row. The views point at string literals, so they stay valid for the whole run and can be
// passed around freely.
struct ScreenContextPreferenceKeys {
    // The master switch: its row asks for confirmation and does not refuse, as for the exclusion
    // list below.
    static constexpr std::string_view screenshotContextEnabled = "ScreenContext_screenshotContextEnabled";
    static constexpr std::string_view screenshotExcludedBundleIdentifiers =
        "ScreenContext_screenshotExcludedBundleIdentifiers";
    // The stored text says "SourceMode" where the constant says CaptureMode. The difference must
    // stay: changing the text to match would lose stored values and could change how outside input
    // is treated.
    static constexpr std::string_view screenshotCaptureMode = "ScreenContext_screenshotSourceMode";
    static constexpr std::string_view ocrScope = "ScreenContext_ocrScope";
    // In seconds. performOCR treats a negative or non-finite value as 0, which lets no result
    // through, and cuts larger ones to a day. Outside input is refused, as for the other keys
    // ending in "Seconds".
    static constexpr std::string_view ocrTimeout = "ScreenContext_ocrTimeoutSeconds";
    // tryAcquireOCRSlot raises values below 1 to 1, so this setting cannot switch recognition off.
    static constexpr std::string_view maxConcurrentOCRRequests = "ScreenContext_maxConcurrentOCRRequests";
    // This and the next two flags are read together each time recognised lines are turned into a
    // transcript, so they shape the text and not the recognition itself.
    static constexpr std::string_view strictTranscriptLineFilter = "ScreenContext_strictTranscriptLineFilter";
    static constexpr std::string_view joinAdjacentTranscriptLines = "ScreenContext_joinAdjacentTranscriptLines";
    static constexpr std::string_view smartTranscriptParagraphs = "ScreenContext_smartTranscriptParagraphs";
    static constexpr std::string_view pasteboardContextEnabled = "ScreenContext_pasteboardContextEnabled";
    // The unit appears only in the stored text, not in the constant's name; this holds for the
    // other ages and the time-out too.
    static constexpr std::string_view pasteboardContextMaxAge = "ScreenContext_pasteboardContextMaxAgeSeconds";
    // Controls the log lines for skipped and timed-out recognitions. It does not affect the
    // diagnostic capture, which has its own switch.
    static constexpr std::string_view verboseScreenshotLogging = "ScreenContext_verboseScreenshotLogging";
    // Refused from outside, like the verbose logging above and the two alignment keys for
    // diagnostics and debugging further down.
    static constexpr std::string_view screenshotDebugDump = "ScreenContext_screenshotDebugDump";
    // Passed to the recogniser with each request. The tests describe it as read once, so a change
    // is not expected to reach a process that has already read it.
    static constexpr std::string_view ocrUsesLanguageCorrection = "ScreenContext_ocrUsesLanguageCorrection";
    static constexpr std::string_view maskTextFieldInScreenshot = "ScreenContext_maskTextFieldInScreenshot";
    static constexpr std::string_view greyscaleOCRImage = "ScreenContext_greyscaleOCRImage";
    static constexpr std::string_view ocrMaxImageDimension = "ScreenContext_ocrMaxImageDimension";
    // The caret-line alignment: its strip, its run and its result cache.
    static constexpr std::string_view useWindowListStripCapture = "ScreenContext_alignmentStripFromWindowList";
    // As with the window-list key above, the stored text names where the strip comes from, while
    // the constant speaks of capture. Neither is to be brought in line with the other.
    static constexpr std::string_view captureStripRectDirectly = "ScreenContext_alignmentStripFromScreenRect";
    static constexpr std::string_view stripVerticalMargin = "ScreenContext_alignmentStripVerticalMargin";
    // Refused from outside although its neighbours ask for confirmation, so a key's place in this
    // list says nothing about its rule; only its row in the table does.
    static constexpr std::string_view alignmentDiagnosticLogging = "ScreenContext_alignmentDiagnosticLogging";
    // One of the keys in this group without "alignment" in its stored text, so a search for that
    // word does not find the whole group.
    static constexpr std::string_view useScreenshotsForAppearance = "ScreenContext_useScreenshotsForAppearance";
    static constexpr std::string_view alignmentDebugDirectory = "ScreenContext_alignmentDebugDirectory";
    static constexpr std::string_view alignmentFontSizeSearchEnabled = "ScreenContext_alignmentFontSizeSearchEnabled";
    // From here on several constants leave out the "alignment" that their stored text contains:
    // this one is stored as alignmentFontSizeSearchMinFactor. Search for the text, not the
    // constant, when looking through stored settings.
    static constexpr std::string_view fontSizeSearchMinFactor = "ScreenContext_alignmentFontSizeSearchMinFactor";
    static constexpr std::string_view fontSizeSearchMaxFactor = "ScreenContext_alignmentFontSizeSearchMaxFactor";
    // This and the next four keys are limits of their own, stored apart from the quality limits
    // below; setting one does not change its counterpart.
    static constexpr std::string_view alignmentMinConfidence = "ScreenContext_alignmentMinConfidence";
    static constexpr std::string_view alignmentMinQuality = "ScreenContext_alignmentMinQuality";
    static constexpr std::string_view minLineCharacters = "ScreenContext_alignmentMinLineCharacters";
    static constexpr std::string_view minLineWidth = "ScreenContext_alignmentMinLineWidth";
    static constexpr std::string_view minLineHeight = "ScreenContext_alignmentMinLineHeight";
    // The quality limits repeat the line length, line width, confidence and quality limits above
    // under separate keys. The minimum line height has no counterpart here.
    static constexpr std::string_view qualityMinLineCharacters = "ScreenContext_alignmentQualityMinLineCharacters";
    static constexpr std::string_view qualityMinLineWidth = "ScreenContext_alignmentQualityMinLineWidth";
    static constexpr std::string_view qualityMinConfidence = "ScreenContext_alignmentQualityMinConfidence";
    static constexpr std::string_view qualityMinQuality = "ScreenContext_alignmentQualityMinQuality";
    static constexpr std::string_view darkModeMinPolarityMargin = "ScreenContext_alignmentDarkModeMinPolarityMargin";
    static constexpr std::string_view darkModeMinContrast = "ScreenContext_alignmentDarkModeMinContrast";
    // Of the cache settings, this switch, the line length, the text growth and the entry count may
    // be changed after confirmation; the two ages below are refused.
    static constexpr std::string_view alignmentCacheEnabled = "ScreenContext_alignmentCacheEnabled";
    static constexpr std::string_view alignmentCacheMaxAge = "ScreenContext_alignmentCacheMaxAgeSeconds";
    // An age separate from the maximum age above, stored in seconds as well. Nothing here ties the
    // two together, so code that reads them cannot take their order for granted.
    static constexpr std::string_view alignmentRefreshAge = "ScreenContext_alignmentRefreshAgeSeconds";
    static constexpr std::string_view alignmentStableLineLength = "ScreenContext_alignmentStableLineLength";
    static constexpr std::string_view alignmentRefreshTextGrowth = "ScreenContext_alignmentRefreshTextGrowth";
    static constexpr std::string_view alignmentCacheMaxEntries = "ScreenContext_alignmentCacheMaxEntries";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {screenshotContextEnabled, OutsideInput::confirmFirst},
        {screenshotExcludedBundleIdentifiers, OutsideInput::confirmFirst},
        {screenshotCaptureMode, OutsideInput::confirmFirst},
        {ocrScope, OutsideInput::confirmFirst},
        {ocrTimeout, OutsideInput::refused},
        {maxConcurrentOCRRequests, OutsideInput::confirmFirst},
        {strictTranscriptLineFilter, OutsideInput::confirmFirst},
        {joinAdjacentTranscriptLines, OutsideInput::confirmFirst},
        {smartTranscriptParagraphs, OutsideInput::confirmFirst},
        {pasteboardContextEnabled, OutsideInput::confirmFirst},
        {pasteboardContextMaxAge, OutsideInput::refused},
        {verboseScreenshotLogging, OutsideInput::refused},
        {screenshotDebugDump, OutsideInput::refused},
        {ocrUsesLanguageCorrection, OutsideInput::confirmFirst},
        {maskTextFieldInScreenshot, OutsideInput::confirmFirst},
        {greyscaleOCRImage, OutsideInput::confirmFirst},
        {ocrMaxImageDimension, OutsideInput::confirmFirst},
        {useWindowListStripCapture, OutsideInput::confirmFirst},
        {captureStripRectDirectly, OutsideInput::confirmFirst},
        {stripVerticalMargin, OutsideInput::confirmFirst},
        {alignmentDiagnosticLogging, OutsideInput::refused},
        {useScreenshotsForAppearance, OutsideInput::confirmFirst},
        {alignmentDebugDirectory, OutsideInput::refused},
        {alignmentFontSizeSearchEnabled, OutsideInput::confirmFirst},
        {fontSizeSearchMinFactor, OutsideInput::confirmFirst},
        {fontSizeSearchMaxFactor, OutsideInput::confirmFirst},
        {alignmentMinConfidence, OutsideInput::confirmFirst},
        {alignmentMinQuality, OutsideInput::confirmFirst},
        {minLineCharacters, OutsideInput::confirmFirst},
        {minLineWidth, OutsideInput::confirmFirst},
        {minLineHeight, OutsideInput::confirmFirst},
        {qualityMinLineCharacters, OutsideInput::confirmFirst},
        {qualityMinLineWidth, OutsideInput::confirmFirst},
        {qualityMinConfidence, OutsideInput::confirmFirst},
        {qualityMinQuality, OutsideInput::confirmFirst},
        {darkModeMinPolarityMargin, OutsideInput::confirmFirst},
        {darkModeMinContrast, OutsideInput::confirmFirst},
        {alignmentCacheEnabled, OutsideInput::confirmFirst},
        {alignmentCacheMaxAge, OutsideInput::refused},
        {alignmentRefreshAge, OutsideInput::refused},
        {alignmentStableLineLength, OutsideInput::confirmFirst},
        {alignmentRefreshTextGrowth, OutsideInput::confirmFirst},
        {alignmentCacheMaxEntries, OutsideInput::confirmFirst},
    };
    // Hands over the whole table in one call. Defining the struct registers nothing by itself, so
    // this has to run before outside input is checked against these keys.
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
