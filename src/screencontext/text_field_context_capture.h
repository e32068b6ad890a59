// The settings of the screen context (window capture with text recognition) and of the
// clipboard context. The master switch and the exclusion list govern every screenshot the
// program takes, the terminal caret detection among them. Observed settings follow the store
// and count from their next read; read-once settings keep their first read for the process.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/date.h"
#include "foundation/locked.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/cg_image.h"
#include "platform/concurrency/task.h"
#include "preferences/user_defaults_object_type.h"
#include "screencontext/transcript.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;
template <SetPreferenceElement T>
class SetPreferenceObserver;

// The screenshot source and the part of the window that text recognition reads, stored as
// their raw values; any other stored text reads as absent.
enum class ScreenshotCaptureMode { legacy, screenCaptureKit, both };
enum class OCRScope { aboveTextField, fullWindow };

template <>
struct UserDefaultsRawRepresentable<ScreenshotCaptureMode> {
    static constexpr std::array rawValues{std::pair{ScreenshotCaptureMode::legacy, "legacy"},
                                          std::pair{ScreenshotCaptureMode::screenCaptureKit, "screencapturekit"},
                                          std::pair{ScreenshotCaptureMode::both, "both"}};
};

template <>
struct UserDefaultsRawRepresentable<OCRScope> {
    static constexpr std::array rawValues{std::pair{OCRScope::aboveTextField, "above-text-field"},
                                          std::pair{OCRScope::fullWindow, "full-window"}};
};

class TextFieldContextCapture {
public:
    TextFieldContextCapture() = delete;

    using ScreenshotCaptureMode = quillet::ScreenshotCaptureMode;
    using OCRScope = quillet::OCRScope;

    // Observed, each made on first use.
    static PreferenceObserver<bool>& screenshotContextEnabled();  // default true
    // The password managers, edited by the stored list ("-" removes a built-in identifier).
    static SetPreferenceObserver<std::string>& screenshotExcludedBundleIdentifiers();
    static PreferenceObserver<ScreenshotCaptureMode>& screenshotCaptureMode();  // default legacy
    static PreferenceObserver<OCRScope>& ocrScope();                            // default fullWindow
    static PreferenceObserver<double>& ocrTimeout();                            // seconds, default 3
    static PreferenceObserver<std::int64_t>& maxConcurrentOCRRequests();        // default 4
    static PreferenceObserver<bool>& strictTranscriptLineFilter();              // default false
    static PreferenceObserver<bool>& joinAdjacentTranscriptLines();             // default false
    static PreferenceObserver<bool>& smartTranscriptParagraphs();               // default true
    static PreferenceObserver<bool>& pasteboardContextEnabled();                // default false
    static PreferenceObserver<double>& pasteboardContextMaxAge();               // seconds, default 600
    static PreferenceObserver<bool>& verboseScreenshotLogging();                // default false

    // Read once, at first use.
    static bool screenshotDebugDump();           // default false
    static bool ocrUsesLanguageCorrection();     // default true
    static bool maskTextFieldInScreenshot();     // default true
    static bool greyscaleOCRImage();             // default false
    static std::int64_t ocrMaxImageDimension();  // pixels, default 2000

    // The built-in exclusion list.
    static const std::set<std::string>& defaultExcludedBundleIdentifiers();

    // Whether a screenshot of the application may be taken now: the switch on and the
    // application not excluded.
    static bool mayCaptureScreenshot(std::string_view bundleIdentifier);

    // ---- Text recognition (perform_ocr.cpp) ------------------------------------------------

    // The transcript of the image's text, or none. At most maxConcurrentOCRRequests (at least
    // one) run at once: beyond that it answers none at once, and the first such refusal in the
    // process sends one analytics event. The recognition runs on the global executor; the
    // caller waits at most ocrTimeout seconds (0 when negative or not finite), and a result
    // that comes later is dropped while the recognition keeps its slot until it returns. With
    // a field range, only text that overlaps it horizontally is kept.
    static Task<std::optional<std::string>> performOCR(CGImage image, std::optional<TextFieldXRange> textFieldXRange);
    // Recognitions admitted and not yet returned.
    static Locked<std::int64_t>& ocrInFlightCount();
    // Whether the refusal event has been sent.
    static Locked<bool>& ocrSkipReported();
    // Admits one recognition when fewer than the limit are in flight.
    static bool tryAcquireOCRSlot();
    static void releaseOCRSlot();
    // The name of the analytics event of a refused recognition.
    static constexpr std::string_view kOCRSkippedEvent = "ScreenContext.ocrSkipped";

    // ---- Clipboard context (clipboard_context.cpp) ------------------------------------------

    // What the clipboard looked like when last seen: its change count (none before the first
    // look) and when that count first differed from the one before (none for content that was
    // there at the first look).
    struct ClipboardChangeState {
        std::optional<std::int64_t> changeCount;
        std::optional<Date> firstSeen;
    };
    static Locked<ClipboardChangeState>& clipboardChangeState();

    // The clipboard's text as prompt context: only with the setting on, copied recently, not
    // marked transient, generated or concealed, and not a lone short token (a password or a
    // code). Trimmed; none otherwise. Any thread.
    static std::optional<std::string> clipboardContext();
    // Records the change count under the state's lock and answers whether the content was
    // copied less than maximumAge seconds ago, as far as this process has seen.
    static bool isClipboardFresh(std::int64_t changeCount, Date now, double maximumAge);

    // ---- Focused element (focused_element_details.cpp) --------------------------------------

    // The application's focused text element: one with a selected text range or a selected
    // text-marker range. None for any other focused element; when the application reports no
    // focus at all, a diagnostic line describes the system-wide focus and the system beeps.
    // Main thread.
    static std::optional<AXUIElement> logFocusedElementDetails(std::int32_t processIdentifier);
};

}  // namespace quillet
