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
#include "platform/appkit/cg_color.h"
#include "platform/appkit/cg_image.h"
#include "platform/concurrency/task.h"
#include "platform/property_list.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

// A closed range of horizontal positions in an image, 0 to 1 across it; lower ≤ upper.
struct TextFieldXRange {
    double lower = 0;
    double upper = 0;
    friend bool operator==(const TextFieldXRange&, const TextFieldXRange&) = default;
};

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

    // ---- Window lookup and capture (window_capture.cpp) ------------------------------------

    // What one capture of a window gave. The durations (seconds) are measured only when both
    // ways are taken, for comparison.
    struct WindowCapture {
        std::optional<CGImage> legacyImage{};
        std::optional<double> legacyDuration{};
        std::optional<CGImage> screenCaptureKitImage{};
        std::optional<double> screenCaptureKitDuration{};
    };

    // The window list's keys this capture reads.
    static constexpr const char* kWindowOwnerPIDKey = "kCGWindowOwnerPID";
    static constexpr const char* kWindowSharingStateKey = "kCGWindowSharingState";
    static constexpr const char* kWindowNumberKey = "kCGWindowNumber";
    static constexpr const char* kWindowBoundsKey = "kCGWindowBounds";
    static constexpr const char* kWindowNameKey = "kCGWindowName";

    // The on-screen windows of the process that may be captured, front first; none when the
    // window server gives no list. Asks for the screen-recording permission first. Main actor.
    static std::optional<std::vector<PropertyList::Dictionary>> windowList(std::int32_t processIdentifier);
    // The description of the element's window: by the element's window number, by its window
    // element's number, by the window element's title and geometry, else the frontmost one.
    static std::optional<PropertyList::Dictionary> findWindowInfo(
        const std::vector<PropertyList::Dictionary>& descriptions, const AXUIElement& element);
    // Position and size within 9 points (truncated to whole points), and the name equal to the
    // title or the title empty.
    static bool windowInfoMatches(const PropertyList::Dictionary& description, const std::string& title, double x,
                                  double y, double width, double height);
    // The window's image by the way screenshotCaptureMode says. Main actor.
    static Task<WindowCapture> captureWindowImage(std::uint32_t windowNumber);
    // The window's image through the capture framework; none when it fails. Main actor.
    static Task<std::optional<CGImage>> captureWithScreenCaptureKit(std::uint32_t windowNumber);

    // ---- Screen context (screenshot_context.cpp) ---------------------------------------------

    // The screen context of a focused field: the recognised text of its window, how long the
    // recognition took, and the window image when it is to be kept. Every field none is the
    // empty context.
    struct ScreenshotContext {
        std::optional<std::string> screenshotText{};
        std::optional<CGImage> screenshotImage{};
        std::optional<double> ocrMs{};
    };

    // Finds and captures the field's window on the main actor, prepares the image and has it
    // recognised off it, and hands the result back on the main actor. `startTime` (media-clock
    // seconds) is the caller's, for the log.
    static Task<ScreenshotContext> captureScreenshotContext(AXUIElement element, std::int32_t processIdentifier,
                                                            double startTime);
    // Measures the field, cuts or paints the window image, downscales it, recognises it and
    // builds the context (and the debug dump). Not bound to an executor.
    static Task<ScreenshotContext> buildScreenshotContext(CGImage image, WindowCapture capture, AXUIElement element,
                                                          double windowX, double windowY, double windowWidth,
                                                          double startTime);
    // A copy of the image with the rectangle (pixels from the top left) filled with the colour,
    // drawn in the image's own colour space with premultiplied alpha; none when no such
    // context can be made. What is filled is no longer read: its text annotations go too.
    static std::optional<CGImage> paintedImage(const CGImage& image, const CGRect& rectFromTop, const CGColor& color);
    // The image redrawn in 8-bit device grey without alpha; none when that fails.
    static std::optional<CGImage> greyscaleImage(const CGImage& image);
    // The recognition input reduced toward ocrMaxImageDimension on its longer side, never below
    // one pixel per point, and only when the factor is under 0.85.
    static CGImage downscaleForOCR(const CGImage& image, double scale);
    // The image redrawn at the factor with high-quality interpolation; the image itself when
    // that fails.
    static CGImage resizedImage(const CGImage& image, double factor);
    // Writes the capture's images and the recognition input into the Desktop folder in the
    // typing history's format, each over its previous version, the window images with the
    // field (points inside the window) in red when masking is on; every failure is silent.
    static void writeDebugDump(const WindowCapture& capture, const CGImage& recognitionInput,
                               const CGRect& fieldInWindow, double windowWidth);
    // The files of the debug dump in the Desktop folder, before their extension.
    static constexpr std::string_view kDebugDumpWindowListName = "quillet-screen-context-window";
    static constexpr std::string_view kDebugDumpScreenCaptureKitName = "quillet-screen-context-capture-kit";
    static constexpr std::string_view kDebugDumpRecognitionInputName = "quillet-screen-context-recognition-input";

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
