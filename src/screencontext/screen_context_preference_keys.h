// The user-defaults keys of the screen and clipboard context settings. Stored settings are
// found by their key, so a key never changes once it has shipped. The debug switches and the
// timing bounds carry words that keep them out of reach of outside input; the master switch,
// the exclusion list and the capture choices stay settable after confirmation, so their keys
// avoid those words.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct ScreenContextPreferenceKeys {
    static constexpr std::string_view screenshotContextEnabled = "ScreenContext_screenshotContextEnabled";
    static constexpr std::string_view screenshotExcludedBundleIdentifiers =
        "ScreenContext_screenshotExcludedBundleIdentifiers";
    static constexpr std::string_view screenshotCaptureMode = "ScreenContext_screenshotSourceMode";
    static constexpr std::string_view ocrScope = "ScreenContext_ocrScope";
    static constexpr std::string_view ocrTimeout = "ScreenContext_ocrTimeoutSeconds";
    static constexpr std::string_view maxConcurrentOCRRequests = "ScreenContext_maxConcurrentOCRRequests";
    static constexpr std::string_view strictTranscriptLineFilter = "ScreenContext_strictTranscriptLineFilter";
    static constexpr std::string_view joinAdjacentTranscriptLines = "ScreenContext_joinAdjacentTranscriptLines";
    static constexpr std::string_view smartTranscriptParagraphs = "ScreenContext_smartTranscriptParagraphs";
    static constexpr std::string_view pasteboardContextEnabled = "ScreenContext_pasteboardContextEnabled";
    static constexpr std::string_view pasteboardContextMaxAge = "ScreenContext_pasteboardContextMaxAgeSeconds";
    static constexpr std::string_view verboseScreenshotLogging = "ScreenContext_verboseScreenshotLogging";
    static constexpr std::string_view screenshotDebugDump = "ScreenContext_screenshotDebugDump";
    static constexpr std::string_view ocrUsesLanguageCorrection = "ScreenContext_ocrUsesLanguageCorrection";
    static constexpr std::string_view maskTextFieldInScreenshot = "ScreenContext_maskTextFieldInScreenshot";
    static constexpr std::string_view greyscaleOCRImage = "ScreenContext_greyscaleOCRImage";
    static constexpr std::string_view ocrMaxImageDimension = "ScreenContext_ocrMaxImageDimension";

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
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
