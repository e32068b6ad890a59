// The caret-line alignment's run: reads the caret line's text and rectangle, captures a thin
// strip of the field's window around it, and matches a drawing of the line against the strip
// to find where the field's text really sits relative to the caret. Runs on the main queue
// and suspends only while the strip is captured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_font.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "platform/geometry.h"
#include "preferences/user_defaults_object_type.h"
#include "screencontext/visual_alignment.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;
class AppOverridesStore;

namespace CursorLineAlignment {

// A strip of a window around a line; empty (no image, 0, 0) when it could not be had.
struct WindowStrip {
    std::optional<CGImage> image;
    CGFloat scale = 0;     // image pixels per point
    CGFloat topInset = 0;  // points from the strip's top edge to the line rectangle's top
};

// Where the field's text sits, and how well that was seen.
struct CLAR {
    // Points from the caret rectangle's top down to the top of the matched text.
    CGFloat offset = 0;
    CGFloat confidence = 0;
    CGFloat quality = 0;
    // Light text on dark was seen (true) or dark on light (false); none when not verified.
    std::optional<bool> verifiedDarkMode;
    std::optional<CGFloat> detectedFontSize;
    bool meetsQualityThresholds = false;
    // Characters of the measured line.
    std::int64_t actualLineLength = 0;
    friend bool operator==(const CLAR&, const CLAR&) = default;
};

// The settings, each observed and made on first use.
struct Settings {
    Settings() = delete;
    // Strip capture.
    static PreferenceObserver<bool>& useWindowListStripCapture();   // default true
    static PreferenceObserver<bool>& captureStripRectDirectly();    // default true
    static PreferenceObserver<double>& stripVerticalMargin();       // points, default 1
    static PreferenceObserver<bool>& alignmentDiagnosticLogging();  // default false
    // The run.
    static PreferenceObserver<bool>& useScreenshotsForAppearance();  // default true
    // Empty: none.
    static PreferenceObserver<std::string>& alignmentDebugDirectory();
    static PreferenceObserver<bool>& alignmentFontSizeSearchEnabled();    // default true
    static PreferenceObserver<double>& fontSizeSearchMinFactor();         // default 0.65
    static PreferenceObserver<double>& fontSizeSearchMaxFactor();         // default 2.0
    static PreferenceObserver<double>& alignmentMinConfidence();          // default 0.8
    static PreferenceObserver<double>& alignmentMinQuality();             // default 0.7
    static PreferenceObserver<std::int64_t>& minLineCharacters();         // default 1
    static PreferenceObserver<double>& minLineWidth();                    // points, default 7
    static PreferenceObserver<double>& minLineHeight();                   // points, default 8
    static PreferenceObserver<std::int64_t>& qualityMinLineCharacters();  // default 3
    static PreferenceObserver<double>& qualityMinLineWidth();             // points, default 30
    static PreferenceObserver<double>& qualityMinConfidence();            // default 0.9
    static PreferenceObserver<double>& qualityMinQuality();               // default 0.85
    static PreferenceObserver<double>& darkModeMinPolarityMargin();       // default 0.2
    static PreferenceObserver<double>& darkModeMinContrast();             // default 0.05
    // The result cache.
    static PreferenceObserver<bool>& alignmentCacheEnabled();               // default true
    static PreferenceObserver<double>& alignmentCacheMaxAge();              // seconds, default 60
    static PreferenceObserver<double>& alignmentRefreshAge();               // seconds, default 10
    static PreferenceObserver<std::int64_t>& alignmentStableLineLength();   // default 20
    static PreferenceObserver<std::int64_t>& alignmentRefreshTextGrowth();  // default 7
    static PreferenceObserver<std::int64_t>& alignmentCacheMaxEntries();    // default 100
};

// The overrides the alignment reads, of the application's effective entries.
struct ApplicationOverrides {
    std::optional<double> verticalAlignmentOffset;
    std::optional<double> fontSizeAdjustmentFactor;
};
ApplicationOverrides overridesFor(const std::string& bundleIdentifier);
// The store the overrides are resolved from (none: the shared one); returns the previous one.
AppOverridesStore* setOverridesStore(AppOverridesStore* store);

// The strip around the line (top-left global points) of the window, by the path the settings
// choose. Never fails: a failure gives the empty strip. The label names the run in the
// diagnostic log only.
Task<WindowStrip> captureWindowStrip(std::uint32_t windowNumber, std::string label, CGRect lineRect);
// The paths by themselves.
WindowStrip captureStripFromScreenRect(std::uint32_t windowNumber, const CGRect& lineRect, CGFloat margin);
WindowStrip captureStripFromWindowImage(std::uint32_t windowNumber, const CGRect& lineRect, CGFloat margin);
Task<WindowStrip> captureStripWithScreenCaptureKit(std::uint32_t windowNumber, std::string label, CGRect lineRect,
                                                   CGFloat margin);
// Cuts the strip out of an image of the whole window (window rectangle in top-left global
// points, scale in pixels per point of the image).
WindowStrip cropStrip(const CGImage& windowImage, const CGRect& windowRect, CGFloat scale, const CGRect& lineRect,
                      CGFloat margin);

// The line's rectangle, or its part up to the caret when the line reaches more than 4 points
// past the caret and at least minWidth of it lies left of the caret's right edge.
CGRect captureRectangle(const CGRect& lineRect, const CGRect& caretRect, CGFloat minWidth);
// The result of a match of the line (of so many characters) in the strip captured around
// captureRect: none when it is weak or lies implausibly far from the caret.
std::optional<CLAR> resultOfMatch(const VA& match, std::int64_t lineCharacters, const CGRect& captureRect,
                                  const CGRect& caretRect, const WindowStrip& strip);

// What a run captured and matched, and what it found. A later run with the same window
// (number and frame), scroll position, caret line (its start, top and height) and font has
// nothing new to see, so it answers the finding without capturing again, until the line has
// grown by alignmentRefreshTextGrowth characters or the finding is alignmentRefreshAge old.
struct LastMeasurement {
    std::uint32_t windowNumber = 0;
    std::optional<CGRect> windowBounds;
    std::optional<std::int64_t> scrollPosition;  // the first visible character
    CGRect lineRect;                             // its width grows with the line and is not compared
    std::string fontName;
    CGFloat fontSize = 0;
    std::int64_t lineCharacters = 0;
    Clock::time_point measuredAt;
    std::optional<CLAR> result;

    // Whether this one still answers a run that sees `now`, at this time.
    bool answers(const LastMeasurement& now, Clock::time_point at) const;
};

// One measurement. Never fails; none for every reason not to trust one. With `last`, a run
// that would capture what `last` already measured answers its finding, and a run that
// captures stores what it measured there (main queue only, like the run).
Task<std::optional<CLAR>> runAlignment(AXUIElement element, CGRect caretRect, NSFont font,
                                       std::optional<std::uint32_t> windowNumber, std::string bundleIdentifier,
                                       std::optional<LastMeasurement>* last = nullptr);

// The debug number's label: at least three digits, zero-padded.
std::string debugLabel(std::int64_t number);
// The largest number that begins a file name in the directory; 0 when none or unreadable.
std::int64_t debugNumberSeed(const std::string& directory);
// For tests: the next run seeds the debug number again.
void resetDebugNumberForTesting();

}  // namespace CursorLineAlignment
}  // namespace quillet
