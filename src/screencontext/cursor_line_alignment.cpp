/*
 * Measures how far the caret's line, as it appears on screen, lies above or below the caret
 * rectangle handed in. runAlignment drives it: settings and per-application overrides come first,
 * then the caret's line is extracted, a strip of the window around it is captured, the strip and
 * the text go to the aligner, and resultOfMatch turns the pixel offset into points relative to the
 * caret. Three capture paths share one result type, in which a missing image means failure. The
 * debug number and the caller's last measurement are touched on the main queue, so the run hops
 * there before anything else.
 */
#include "screencontext/cursor_line_alignment.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/screen_capture_kit.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/ns_error.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"
#include "screencontext/cursor_line_text_extractor.h"
#include "screencontext/screen_context_preference_keys.h"
#include "screencontext/text_field_context_capture.h"
#include "screencontext/visual_text_aligner.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet::CursorLineAlignment {

namespace {

using Keys = ScreenContextPreferenceKeys;

// A line reaching this many points past the caret is captured only up to the caret.
constexpr CGFloat kCutBeyondCaret = 4.0;
// The direct path accepts images at these pixels per point, with this much disagreement
// between the width's and the height's ratios.
constexpr CGFloat kMinimumDirectScale = 1.0;
// Leaves a little room above 2 for sizes that were rounded to whole pixels; an image at 3 pixels
// per point is refused.
constexpr CGFloat kMaximumDirectScale = 2.2;
// An image of 200 by 41 pixels for 100 by 20 points has ratios 2 and 2.05 and passes.
constexpr CGFloat kDirectRatioTolerance = 0.1;
// Goes to the font size search only; the single-size alignment takes no such limit.
constexpr CGFloat kShortCircuitConfidence = 0.99;
// The index reader's coarse walk, then its fine one.
constexpr std::int64_t kCoarseStep = 5, kFineStep = 1;
constexpr int kProbes = 5;

bool diagnostics() { return Settings::alignmentDiagnosticLogging().value(); }

// The entries carry decisions and numbers, never what the line says.
void note(std::string_view decision) {
    // The check spares the logging, but callers build their text before the call, so arguments
    // should stay cheap.
    if (diagnostics()) Log::log(LogLevel::info, [&] { return "caret line alignment: " + std::string(decision); });
}

// A null rectangle has an infinite origin, and NaN slips through ordinary comparisons, so both are
// sorted out before any arithmetic.
bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Ends the run's signpost interval on every way out.
class IntervalScope {
public:
    // Copying is ruled out because a second owner would end the same interval twice. Held in a
    // coroutine, the object lives in its frame, so the interval spans the suspensions as well.
    IntervalScope() : interval_(Signposts::beginInterval(Signposts::makeID())) {}
    IntervalScope(const IntervalScope&) = delete;
    IntervalScope& operator=(const IntervalScope&) = delete;
    ~IntervalScope() { Signposts::endInterval(interval_); }

private:
    Signposts::Interval interval_;
};

// Hands out a reference to the pointer so that setOverridesStore can swap it. Null means the
// shared store. The store isn't owned here, so whoever installs one must keep it alive until it is
// replaced.
AppOverridesStore*& overridesStore() {
    static AppOverridesStore* store = nullptr;
    return store;
}

// Main queue only.
std::optional<std::int64_t>& debugNumber() {
    // Empty until the first run that gets as far as numbering itself, which seeds it from the
    // debug directory. After that it counts in memory only.
    static std::optional<std::int64_t> number;
    return number;
}

}  // namespace

// Defines one accessor whose observer is created on the first call and kept in a function-local
// static, so later calls return the same object. The maker has to fit the type given first.
#define QUILLET_OBSERVER(type, maker, name, key, value)                     \
    PreferenceObserver<type>& Settings::name() {                            \
        static auto observer = PreferenceObserver<type>::maker(key, value); \
        return *observer;                                                   \
    }
// Two sets of limits appear below: the alignment ones decide whether a match counts at all, the
// stricter quality ones whether it is marked as good. For confidence that is 0.8 against 0.9, for
// quality 0.7 against 0.85.
QUILLET_OBSERVER(bool, makeBoolObserver, useWindowListStripCapture, Keys::useWindowListStripCapture, true)
QUILLET_OBSERVER(bool, makeBoolObserver, captureStripRectDirectly, Keys::captureStripRectDirectly, true)
QUILLET_OBSERVER(double, makeDoubleObserver, stripVerticalMargin, Keys::stripVerticalMargin, 1.0)
QUILLET_OBSERVER(bool, makeBoolObserver, alignmentDiagnosticLogging, Keys::alignmentDiagnosticLogging, false)
QUILLET_OBSERVER(bool, makeBoolObserver, useScreenshotsForAppearance, Keys::useScreenshotsForAppearance, true)
QUILLET_OBSERVER(std::string, makeStringObserver, alignmentDebugDirectory, Keys::alignmentDebugDirectory, "")
QUILLET_OBSERVER(bool, makeBoolObserver, alignmentFontSizeSearchEnabled, Keys::alignmentFontSizeSearchEnabled, true)
QUILLET_OBSERVER(double, makeDoubleObserver, fontSizeSearchMinFactor, Keys::fontSizeSearchMinFactor, 0.65)
QUILLET_OBSERVER(double, makeDoubleObserver, fontSizeSearchMaxFactor, Keys::fontSizeSearchMaxFactor, 2.0)
QUILLET_OBSERVER(double, makeDoubleObserver, alignmentMinConfidence, Keys::alignmentMinConfidence, 0.8)
QUILLET_OBSERVER(double, makeDoubleObserver, alignmentMinQuality, Keys::alignmentMinQuality, 0.7)
QUILLET_OBSERVER(std::int64_t, makeIntObserver, minLineCharacters, Keys::minLineCharacters, 1)
QUILLET_OBSERVER(double, makeDoubleObserver, minLineWidth, Keys::minLineWidth, 7.0)
QUILLET_OBSERVER(double, makeDoubleObserver, minLineHeight, Keys::minLineHeight, 8.0)
QUILLET_OBSERVER(std::int64_t, makeIntObserver, qualityMinLineCharacters, Keys::qualityMinLineCharacters, 3)
QUILLET_OBSERVER(double, makeDoubleObserver, qualityMinLineWidth, Keys::qualityMinLineWidth, 30.0)
QUILLET_OBSERVER(double, makeDoubleObserver, qualityMinConfidence, Keys::qualityMinConfidence, 0.9)
QUILLET_OBSERVER(double, makeDoubleObserver, qualityMinQuality, Keys::qualityMinQuality, 0.85)
QUILLET_OBSERVER(double, makeDoubleObserver, darkModeMinPolarityMargin, Keys::darkModeMinPolarityMargin, 0.2)
QUILLET_OBSERVER(double, makeDoubleObserver, darkModeMinContrast, Keys::darkModeMinContrast, 0.05)
QUILLET_OBSERVER(bool, makeBoolObserver, alignmentCacheEnabled, Keys::alignmentCacheEnabled, true)
QUILLET_OBSERVER(double, makeDoubleObserver, alignmentCacheMaxAge, Keys::alignmentCacheMaxAge, 60.0)
QUILLET_OBSERVER(double, makeDoubleObserver, alignmentRefreshAge, Keys::alignmentRefreshAge, 10.0)
QUILLET_OBSERVER(std::int64_t, makeIntObserver, alignmentStableLineLength, Keys::alignmentStableLineLength, 20)
QUILLET_OBSERVER(std::int64_t, makeIntObserver, alignmentRefreshTextGrowth, Keys::alignmentRefreshTextGrowth, 7)
QUILLET_OBSERVER(std::int64_t, makeIntObserver, alignmentCacheMaxEntries, Keys::alignmentCacheMaxEntries, 100)
#undef QUILLET_OBSERVER

AppOverridesStore* setOverridesStore(AppOverridesStore* store) { return std::exchange(overridesStore(), store); }

ApplicationOverrides overridesFor(const std::string& bundleIdentifier) {
    // An installed store takes the place of the shared one altogether; the two are not merged.
    const AppOverridesStore& store = overridesStore() ? *overridesStore() : AppOverridesStore::shared();
    // Stands in when the store has no entries, so that the resolver still gets a valid reference.
    static const AppOverridesByKey none;
    const auto userEntries = store.cache();
    const AppOverrides resolved = AppOverridesManager::resolveOverrides(
        AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier), std::nullopt,
        userEntries ? *userEntries : none, AppOverridesManager::inCodeOverrides());
    return {resolved.verticalAlignmentOffset, resolved.fontSizeAdjustmentFactor};
}

// ---- The strip ---------------------------------------------------------------------------------

WindowStrip captureStripFromScreenRect(std::uint32_t windowNumber, const CGRect& lineRect, CGFloat margin) {
    // The margin is added above and below, and the size is rounded up while the origin stays as it
    // is. A line of 300.4 by 17.2 points with margin 1 asks for 301 by 20.
    const CGRect captureRect(lineRect.minX(), lineRect.minY() - margin, std::ceil(lineRect.width()),
                             std::ceil(lineRect.height() + 2 * margin));
    if (!finite(captureRect) || !(captureRect.width() > 0) || !(captureRect.height() > 0)) return {};
    const auto image = CGWindowListCreateImage(captureRect, kCGWindowListOptionIncludingWindow, windowNumber,
                                               kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
    if (!image) return {};
    // Taken from the height, because the result is a vertical offset that is later divided by this
    // scale. The width serves only as a cross-check: 400 pixels for a requested 300 points beside
    // a scale of 2 gives 1.33, and the strip is refused.
    const CGFloat scale = static_cast<CGFloat>(image->height()) / captureRect.height();
    const CGFloat widthRatio = static_cast<CGFloat>(image->width()) / captureRect.width();
    // Both tests are negated so that a NaN ratio fails them.
    if (!(scale >= kMinimumDirectScale && scale <= kMaximumDirectScale) ||
        !(std::abs(widthRatio - scale) < kDirectRatioTolerance))
        return {};
    // The window server starts the image on the pixel row that holds the rectangle's top.
    const CGFloat topInset = std::fmod(lineRect.minY(), 1.0) >= 0.5 ? margin + 0.5 : margin;
    // With margin 1, a line at y 100.6 gets an inset of 1.5 and one at 100.2 gets 1. resultOfMatch
    // subtracts it again.
    return {*image, scale, topInset};
}

WindowStrip cropStrip(const CGImage& windowImage, const CGRect& windowRect, CGFloat scale, const CGRect& lineRect,
                      CGFloat margin) {
    if (!finite(windowRect) || !std::isfinite(scale) || !(scale > 0) || !finite(lineRect)) return {};
    // From global points to points inside the window, whose top left corner becomes the origin.
    const CGRect relative(lineRect.minX() - windowRect.minX(), lineRect.minY() - windowRect.minY(), lineRect.width(),
                          lineRect.height());
    // A line that starts above the window or ends below it gets no margin there, so that the
    // strip's bounds test rejects it.
    const CGFloat topMargin = std::max<CGFloat>(0, std::min(relative.minY(), margin));
    // The margin shrinks to the room that is left: a line ending 0.5 points above the window's
    // bottom gets 0.5 of a margin of 1.
    const CGFloat bottomMargin = std::max<CGFloat>(0, std::min(windowRect.height() - relative.maxY(), margin));
    // Rounds up to the pixel grid so that the crop below falls on whole pixels: at scale 2, 10.3
    // points become 21 pixels, or 10.5 points.
    const auto snap = [scale](CGFloat v) { return std::ceil(v * scale) / scale; };
    const CGFloat x = snap(relative.minX()), y = snap(relative.minY() - topMargin);
    const CGFloat width = snap(relative.width()), height = snap(topMargin + relative.height() + bottomMargin);
    // A strip that reaches outside the window is refused, not trimmed, so a returned strip has the
    // full size worked out above.
    if (x < 0 || y < 0 || x + width > windowRect.width() || y + height > windowRect.height()) return {};
    auto strip = windowImage.cropping(CGRect(x * scale, y * scale, width * scale, height * scale));
    if (!strip) return {};
    // Returns the margin really used, which is smaller than the one asked for near the window's
    // top; the offset would be wrong by the difference otherwise.
    return {std::move(*strip), scale, topMargin};
}

namespace {

// The window's bounds as the window list gives them (top-left global points).
std::optional<CGRect> windowBounds(std::uint32_t windowNumber) {
    // Only the one window is asked for, so its entry is the front one.
    const auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, windowNumber);
    if (!list || list->empty()) return std::nullopt;
    const auto bounds = list->front().find(kCGWindowBounds);
    if (bounds == list->front().end()) return std::nullopt;
    const auto* numbers = bounds->second.getIf<PropertyList::Dictionary>();
    if (!numbers) return std::nullopt;
    const auto number = [numbers](const char* key) -> std::optional<double> {
        const auto it = numbers->find(key);
        return it == numbers->end() ? std::nullopt : it->second.as<double>();
    };
    const auto x = number("X"), y = number("Y"), width = number("Width"), height = number("Height");
    // A rectangle with a side missing is useless for the scale, so all four numbers are required.
    if (!x || !y || !width || !height) return std::nullopt;
    return CGRect(*x, *y, *width, *height);
}

}  // namespace

// Captures the whole window and cuts the line out afterwards. The null rectangle asks for the
// window's own bounds. The image doesn't say its scale, so it is worked out from the widths: 1600
// pixels over 800 points gives 2.
WindowStrip captureStripFromWindowImage(std::uint32_t windowNumber, const CGRect& lineRect, CGFloat margin) {
    const auto image = CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionIncludingWindow, windowNumber,
                                               kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
    if (!image) return {};
    const auto windowRect = windowBounds(windowNumber);
    // The width is the divisor below, so zero has to stop here.
    if (!windowRect || !(windowRect->width() > 0)) return {};
    return cropStrip(*image, *windowRect, static_cast<CGFloat>(image->width()) / windowRect->width(), lineRect, margin);
}

// Parameters come by value because the coroutine suspends, and references could outlive what they
// point to. An NSError from either request is caught, noted and turned into an empty strip.
Task<WindowStrip> captureStripWithScreenCaptureKit(std::uint32_t windowNumber, std::string label, CGRect lineRect,
                                                   CGFloat margin) {
    const auto failed = [&label](std::string_view what) {
        if (diagnostics()) {
            Log::log(LogLevel::info, [&] { return "caret line alignment " + label + ": " + std::string(what); });
        }
    };
    // Copied out of the content, which is gone once the try block ends.
    std::optional<SCWindow> window;
    try {
        const SCShareableContent content = co_await SCShareableContent::current();
        for (const SCWindow& w : content.windows) {
            if (w.windowID == windowNumber) {
                window = w;
                break;
            }
        }
    } catch (const NSError& error) {
        failed("shareable content failed, code " + std::to_string(error.code()));
        co_return WindowStrip{};
    }
    // The window may have closed in the meantime; that ends the attempt without a note.
    if (!window) co_return WindowStrip{};
    const SCContentFilter filter(*window);
    const CGFloat scale = filter.pointPixelScale();
    const CGRect windowRect = filter.contentRect();
    const CGFloat pixelWidth = std::round(windowRect.width() * scale);
    const CGFloat pixelHeight = std::round(windowRect.height() * scale);
    // The configuration takes whole pixels: a size or scale that makes none is no window to take.
    if (!finite(windowRect) || !std::isfinite(scale) || !(scale > 0) || !std::isfinite(pixelWidth) ||
        !std::isfinite(pixelHeight) || !(pixelWidth >= 1) || !(pixelHeight >= 1) || pixelWidth > 1 << 15 ||
        pixelHeight > 1 << 15) {
        failed("the window's size or scale is not finite");
        co_return WindowStrip{};
    }
    SCStreamConfiguration configuration;
    // The picture is asked for at exactly points times scale, since cropStrip multiplies by that
    // same scale to find the line. Any other size would put the crop in the wrong place.
    configuration.width = static_cast<std::size_t>(pixelWidth);
    configuration.height = static_cast<std::size_t>(pixelHeight);
    // A pointer resting on the line would otherwise end up in the strip and disturb the
    // comparison.
    configuration.showsCursor = false;
    configuration.captureResolution = SCCaptureResolutionType::best;
    configuration.shouldBeOpaque = true;
    // Keeps the window's shadow out of the picture, so that the picture and contentRect describe
    // the same area.
    configuration.ignoreShadowsSingleWindow = true;
    configuration.ignoreGlobalClipSingleWindow = true;
    std::optional<CGImage> image;
    try {
        image = co_await SCScreenshotManager::captureImage(filter, configuration);
    } catch (const NSError& error) {
        failed("screenshot failed, code " + std::to_string(error.code()));
        co_return WindowStrip{};
    }
    // The image is set here, because the handler above leaves the coroutine.
    co_return cropStrip(*image, windowRect, scale, lineRect, margin);
}

// Picks one capture path from the settings. There is no fallback: when the chosen path returns an
// empty strip, the others are not tried.
Task<WindowStrip> captureWindowStrip(std::uint32_t windowNumber, std::string label, CGRect lineRect) {
    co_await on(mainQueue());
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGFloat margin = Settings::stripVerticalMargin().value();
    if (!Settings::useWindowListStripCapture().value()) {
        co_return co_await captureStripWithScreenCaptureKit(windowNumber, std::move(label), lineRect, margin);
    }
    if (Settings::captureStripRectDirectly().value())
        co_return captureStripFromScreenRect(windowNumber, lineRect, margin);
    co_return captureStripFromWindowImage(windowNumber, lineRect, margin);
}

// ---- The debug number --------------------------------------------------------------------------

std::string debugLabel(std::int64_t number) {
    // A 64-bit number takes at most 20 characters with its sign, so the buffer always suffices.
    char buffer[32];
    // Pads to three digits but never cuts: 7 becomes 007 and 1234 stays as it is.
    std::snprintf(buffer, sizeof buffer, "%03lld", static_cast<long long>(number));
    return buffer;
}

// Finds the highest number that starts a file name in the directory, or 0. The run adds one before
// use, so 012_screenshot.png leads to 013 and earlier images are not overwritten.
std::int64_t debugNumberSeed(const std::string& directory) {
    if (directory.empty()) return 0;
    std::error_code error;
    // The error_code form reports a missing directory instead of throwing, and numbering then
    // starts afresh.
    std::filesystem::directory_iterator it(directory, error);
    if (error) return 0;
    std::int64_t seed = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return 0;
        const std::string name = it->path().filename().string();
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        std::int64_t value = 0;
        if (digits == 0) continue;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + digits, value);
        // Digits too long for 64 bits come back as an error and are skipped.
        if (parsed == std::errc() && value > seed) seed = value;
    }
    return seed;
}

// The next numbered run reads the directory again.
void resetDebugNumberForTesting() { debugNumber().reset(); }

// ---- The run -----------------------------------------------------------------------------------

bool LastMeasurement::answers(const LastMeasurement& now, Clock::time_point at) const {
    // Compares this stored measurement with a fresh one. The line's width is left out on purpose
    // of typing: it grows with each letter, and the character count limits that growth instead.
    // With a growth limit of 7, a result for 12 characters serves up to 18. Positions are compared
    // exactly, so the slightest move calls for a new capture.
    return windowNumber == now.windowNumber && windowBounds == now.windowBounds &&
           scrollPosition == now.scrollPosition && lineRect.minX() == now.lineRect.minX() &&
           lineRect.minY() == now.lineRect.minY() && lineRect.height() == now.lineRect.height() &&
           fontName == now.fontName && fontSize == now.fontSize &&
           now.lineCharacters < lineCharacters + Settings::alignmentRefreshTextGrowth().value() &&
           toSeconds(at - measuredAt) < Settings::alignmentRefreshAge().value();
}

// The cheap refusals come first and the capture last. A null last turns reuse off; otherwise it
// must stay valid until the task ends, as it is written after the capture has suspended the run.
Task<std::optional<CLAR>> runAlignment(AXUIElement element, CGRect caretRect, NSFont font,
                                       std::optional<std::uint32_t> windowNumber, std::string bundleIdentifier,
                                       std::optional<LastMeasurement>* last) {
    co_await on(mainQueue());
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Begins after the hop, so waiting for the main queue isn't counted.
    const IntervalScope interval;
    if (!TextFieldContextCapture::screenshotContextEnabled().value() ||
        !Settings::useScreenshotsForAppearance().value())
        co_return std::nullopt;
    const ApplicationOverrides overrides = overridesFor(bundleIdentifier);
    // A manual offset answers before a window is needed and before the exclusion list is read, so
    // it also works for excluded applications. It counts as fully confident, but says nothing
    // about dark mode or font size.
    if (overrides.verticalAlignmentOffset) {
        note("manual offset used");
        co_return CLAR{*overrides.verticalAlignmentOffset, 1.0, 1.0, std::nullopt, std::nullopt, true, 0};
    }
    if (!windowNumber) co_return std::nullopt;
    if (TextFieldContextCapture::screenshotExcludedBundleIdentifiers().value().contains(bundleIdentifier)) {
        note("excluded application");
        co_return std::nullopt;
    }

    const std::string directory = Settings::alignmentDebugDirectory().value();
    // Seeded once and then kept, so a directory chosen later isn't scanned for its numbers.
    if (!debugNumber()) debugNumber() = debugNumberSeed(directory);
    // The number is used up even if the run ends before any image is written, so gaps between file
    // names are normal.
    const std::string label = debugLabel(++*debugNumber());
    const bool searchSize = Settings::alignmentFontSizeSearchEnabled().value();
    const double minFactor = Settings::fontSizeSearchMinFactor().value();
    const double maxFactor = Settings::fontSizeSearchMaxFactor().value();
    const double minConfidence = Settings::alignmentMinConfidence().value();
    const double start = CACurrentMediaTime();
    const auto elapsedMs = [start] { return std::to_string(std::lround((CACurrentMediaTime() - start) * 1000)); };
    note("run " + label + " started");

    // The caret line.
    AXUIElement lineElement = element;
    std::optional<AXTextMarker> marker;
    // The first of the ordered markers serves as the caret unless the lookup below finds a better
    // container.
    if (const auto selection = selectedTextMarkerRange(element)) marker = orderedTextMarkers(element, *selection).first;
    if (const auto container = CursorAttributes::textMarkerCaretLocation(element)) {
        // Element and marker are replaced together, since the extractor receives them as a pair.
        lineElement = container->container;
        marker = container->caret;
    }
    std::optional<CursorLineTextExtractor::LineExtraction> line;
    // With a marker, only the marker path is tried; when it finds no line, the index reader isn't
    // used as a second attempt.
    if (marker) {
        line = CursorLineTextExtractor::extractLineUsingTextMarkers(lineElement, std::nullopt, std::nullopt, marker,
                                                                    caretRect.height());
    } else {
        line = CursorLineTextExtractor::extractLineUsingIndices(lineElement, std::nullopt, kCoarseStep, kProbes,
                                                                bundleIdentifier, caretRect.height());
        // The fine walk goes through single steps and runs only when the coarse one, five at a
        // time, found nothing.
        if (!line) {
            line = CursorLineTextExtractor::extractLineUsingIndices(lineElement, std::nullopt, kFineStep, kProbes,
                                                                    bundleIdentifier, caretRect.height());
        }
    }
    if (!line) {
        note("no caret line");
        co_return std::nullopt;
    }
    // Counts what a reader sees as characters, so a letter with a combining accent counts once.
    const auto characters = static_cast<std::int64_t>(unicode::graphemeCount(line->text));
    if (characters < Settings::minLineCharacters().value() || line->rect.width() < Settings::minLineWidth().value() ||
        line->rect.height() < Settings::minLineHeight().value()) {
        note("line too small: " + std::to_string(characters) + " characters");
        co_return std::nullopt;
    }

    const CGRect captureRect = captureRectangle(line->rect, caretRect, Settings::minLineWidth().value());
    if (captureRect != line->rect) note("capture rectangle cut at the caret");

    std::optional<LastMeasurement> measured;
    if (last) {
        std::optional<std::int64_t> scroll;
        // The first visible character's index stands for the scroll position. It stays empty when
        // the element doesn't supply the range.
        if (const auto visible = anyAsAXValue(
                UIElementUtilities::valueOfAttribute(NSAccessibilityVisibleCharacterRangeAttribute, lineElement))) {
            if (const auto range = rangeValue(*visible)) scroll = range->location;
        }
        // Recorded before the capture, so a change during it makes the next comparison fail
        // instead of hiding behind the stored result.
        measured = LastMeasurement{*windowNumber,   windowBounds(*windowNumber),
                                   scroll,          line->rect,
                                   font.fontName(), font.pointSize(),
                                   characters,      Clock::now(),
                                   std::nullopt};
        if (*last && (*last)->answers(*measured, measured->measuredAt)) {
            note("nothing measured has changed: the last finding answers");
            // The stored result may be empty. A failed attempt is thus not repeated until
            // something changes or the refresh age is reached.
            co_return (*last)->result;
        }
    }
    // Every way out from here stores what was measured, found or not.
    const auto found = [&](std::optional<CLAR> result) {
        // Moves the measurement into the caller's slot, so each path must call this only once,
        // directly before it returns.
        if (measured) {
            measured->result = result;
            *last = std::move(measured);
        }
        return result;
    };

    const WindowStrip strip = co_await captureWindowStrip(*windowNumber, label, captureRect);
    // The capture may have suspended the run, and what follows writes to the caller's slot, which
    // belongs to the main queue.
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!strip.image) {
        note("no image");
        co_return found(std::nullopt);
    }
    // Images are written only with diagnostics on and a directory set.
    const bool debugImages = diagnostics() && !directory.empty();
    if (debugImages) {
        (void)strip.image->writePNG(std::filesystem::path(directory) / (label + "_screenshot.png"));
    }

    std::optional<DOC> output;
    if (debugImages) output = DOC{std::filesystem::path(directory), label};
    std::optional<VA> match;
    if (overrides.fontSizeAdjustmentFactor) note("size override: single size");
    // An override of the size rules the search out even when the setting allows it; the font is
    // then used as passed in.
    if (!overrides.fontSizeAdjustmentFactor && searchSize) {
        match = VTA::alignWithFontSizeSearch(line->text, *strip.image, font.fontName(), font.pointSize(), minFactor,
                                             maxFactor, kShortCircuitConfidence, strip.scale, minConfidence, output)
                    .first;
    } else {
        match = VTA::alignLine(*strip.image, line->text, font, strip.scale, output, minConfidence).first;
    }
    if (!match) {
        note("no match after " + elapsedMs() + " ms");
        co_return found(std::nullopt);
    }
    auto result = resultOfMatch(*match, characters, captureRect, caretRect, strip);
    if (result) {
        note("result after " + elapsedMs() + " ms, " + std::to_string(characters) + " characters" +
             (result->meetsQualityThresholds ? ", meets the quality thresholds" : ""));
    }
    co_return found(result);
}

// Cuts the line at the caret when it runs on well past it. A line from x 100 to 400 with the
// caret's right edge at 250 gives a width of 150. If the caret stands at 103, the rest would be
// narrower than minWidth and the full line is kept. Only the width changes, so the vertical result
// isn't affected.
CGRect captureRectangle(const CGRect& lineRect, const CGRect& caretRect, CGFloat minWidth) {
    CGRect captureRect = lineRect;
    if (lineRect.maxX() > caretRect.maxX() + kCutBeyondCaret && caretRect.maxX() - lineRect.minX() >= minWidth) {
        captureRect.size.width = caretRect.maxX() - lineRect.minX();
    }
    return captureRect;
}

std::optional<CLAR> resultOfMatch(const VA& match, std::int64_t lineCharacters, const CGRect& captureRect,
                                  const CGRect& caretRect, const WindowStrip& strip) {
    if (match.confidence < Settings::alignmentMinConfidence().value() ||
        match.quality < Settings::alignmentMinQuality().value()) {
        note("match too weak");
        return std::nullopt;
    }
    // Tops more than a caret's height apart suggest that the extracted line is not the one the
    // caret is on.
    if (std::abs(captureRect.minY() - caretRect.minY()) > caretRect.height()) {
        note("implausible position");
        return std::nullopt;
    }
    // The scale is the divisor in the next line.
    if (!(strip.scale > 0)) return std::nullopt;
    // Pixels become points, the inset takes the origin from the strip's top to the line's top, and
    // the last term moves it to the caret's top. With a match at 6 pixels, scale 2, inset 1, line
    // top 100 and caret top 102, that is 3 - 1 - 2 = 0.
    const CGFloat offset = match.offset / strip.scale - strip.topInset + (captureRect.minY() - caretRect.minY());
    // Falling short here doesn't discard the result; it is still returned with the flag off.
    const bool meets = lineCharacters >= Settings::qualityMinLineCharacters().value() &&
                       captureRect.width() >= Settings::qualityMinLineWidth().value() &&
                       match.confidence >= Settings::qualityMinConfidence().value() &&
                       match.quality >= Settings::qualityMinQuality().value();
    // Three states: empty means that the evidence was too thin to tell light from dark. A missing
    // polarity margin counts as 0.
    std::optional<bool> dark;
    if (meets && match.polarityMargin.value_or(0) >= Settings::darkModeMinPolarityMargin().value() &&
        match.screenshotContrast >= Settings::darkModeMinContrast().value())
        dark = match.isDarkMode;
    return CLAR{offset, match.confidence, match.quality, dark, match.detectedFontSize, meets, lineCharacters};
}

}  // namespace quillet::CursorLineAlignment
