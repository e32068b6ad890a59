#include <cmath>
#include <utility>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/appkit/screen_capture_kit.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/ns_error.h"
#include "preferences/preference_observer.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

namespace {

using Capture = TextFieldContextCapture;
using Context = Capture::ScreenshotContext;
using Description = PropertyList::Dictionary;

bool verbose() { return Capture::verboseScreenshotLogging().value(); }

template <class T>
std::optional<T> entry(const Description& description, std::string_view key) {
    const auto found = description.find(key);
    if (found == description.end()) return std::nullopt;
    return found->second.as<T>();
}

void noteCaptureProblem(const std::string& line) {
    auto& capture = DLS::shared();
    if (capture.isCapturing()) capture.append(DLS::kEventLabel, line);
}

std::optional<CGImage> windowListImage(std::uint32_t windowNumber) {
    return CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionIncludingWindow, windowNumber,
                                   kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
}

// Whole pixels of a side; none for sizes that are not finite or not positive.
std::optional<std::size_t> pixels(double points, double scale) {
    const double value = std::trunc(points * scale);
    if (!std::isfinite(value) || value < 1 || value > 1e9) return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

std::optional<std::vector<PropertyList::Dictionary>> TextFieldContextCapture::windowList(
    std::int32_t processIdentifier) {
    // The capture goes on whatever the answer: the list says what may be read.
    (void)CGRequestScreenCaptureAccess();
    auto all = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                          kCGNullWindowID);
    if (!all) return std::nullopt;
    std::vector<Description> kept;
    for (auto& description : *all) {
        if (entry<std::int32_t>(description, kWindowOwnerPIDKey) != processIdentifier) continue;
        if (entry<std::int64_t>(description, kWindowSharingStateKey) != 1) continue;
        kept.push_back(std::move(description));
    }
    return kept;
}

Task<std::optional<CGImage>> TextFieldContextCapture::captureWithScreenCaptureKit(std::uint32_t windowNumber) {
    std::optional<SCShareableContent> content;
    try {
        auto current = SCShareableContent::current();
        content = co_await std::move(current);
    } catch (const NSError& error) {
        noteCaptureProblem("Screen context: no shareable content: " + error.localizedDescription());
        co_return std::nullopt;
    }
    const SCWindow* window = nullptr;
    for (const auto& candidate : content->windows) {
        if (candidate.windowID == windowNumber) {
            window = &candidate;
            break;
        }
    }
    if (window == nullptr) {
        noteCaptureProblem("Screen context: the window is not among the shareable windows");
        co_return std::nullopt;
    }
    SCContentFilter filter(*window);
    const CGRect rect = filter.contentRect();
    const auto width = pixels(rect.size.width, filter.pointPixelScale());
    const auto height = pixels(rect.size.height, filter.pointPixelScale());
    if (!width || !height) {
        noteCaptureProblem("Screen context: the shareable window has no size in pixels");
        co_return std::nullopt;
    }
    SCStreamConfiguration configuration;
    configuration.width = *width;
    configuration.height = *height;
    configuration.showsCursor = false;
    configuration.ignoreShadowsSingleWindow = true;
    configuration.ignoreGlobalClipSingleWindow = true;
    configuration.captureResolution = SCCaptureResolutionType::best;
    configuration.shouldBeOpaque = true;
    try {
        auto screenshot = SCScreenshotManager::captureImage(std::move(filter), configuration);
        CGImage image = co_await std::move(screenshot);
        co_return image;
    } catch (const NSError& error) {
        noteCaptureProblem("Screen context: the window capture failed: " + error.localizedDescription());
        co_return std::nullopt;
    }
}

Task<Capture::WindowCapture> TextFieldContextCapture::captureWindowImage(std::uint32_t windowNumber) {
    WindowCapture capture;
    switch (screenshotCaptureMode().value()) {
        case ScreenshotCaptureMode::legacy:
            capture.legacyImage = windowListImage(windowNumber);
            break;
        case ScreenshotCaptureMode::screenCaptureKit: {
            auto framework = captureWithScreenCaptureKit(windowNumber);
            capture.screenCaptureKitImage = co_await std::move(framework);
            if (!capture.screenCaptureKitImage) capture.legacyImage = windowListImage(windowNumber);
            break;
        }
        case ScreenshotCaptureMode::both: {
            const double t0 = CACurrentMediaTime();
            capture.legacyImage = windowListImage(windowNumber);
            const double t1 = CACurrentMediaTime();
            capture.legacyDuration = t1 - t0;
            if (verbose())
                Log::log(LogLevel::info,
                         "Screen context: window-list capture took " + std::to_string((t1 - t0) * 1000) + " ms");
            auto framework = captureWithScreenCaptureKit(windowNumber);
            capture.screenCaptureKitImage = co_await std::move(framework);
            const double t2 = CACurrentMediaTime();
            capture.screenCaptureKitDuration = t2 - t1;
            if (verbose())
                Log::log(LogLevel::info,
                         "Screen context: framework capture took " + std::to_string((t2 - t1) * 1000) + " ms");
            break;
        }
    }
    co_return capture;
}

Task<Context> TextFieldContextCapture::captureScreenshotContext(AXUIElement element, std::int32_t processIdentifier,
                                                                double startTime) {
    co_await on(mainQueue());
    // The caller asks only while screenshots are allowed; a change since then counts.
    if (!screenshotContextEnabled().value()) co_return Context{};
    const auto list = windowList(processIdentifier);
    if (!list || list->empty()) co_return Context{};
    const auto info = findWindowInfo(*list, element);
    if (!info) co_return Context{};
    const auto bounds = entry<Description>(*info, kWindowBoundsKey);
    const auto number = entry<std::uint32_t>(*info, kWindowNumberKey);
    if (!bounds || !number) co_return Context{};
    const auto x = entry<std::int64_t>(*bounds, "X");
    const auto y = entry<std::int64_t>(*bounds, "Y");
    const auto width = entry<std::int64_t>(*bounds, "Width");
    const auto height = entry<std::int64_t>(*bounds, "Height");
    if (!x || !y || !width || !height) co_return Context{};

    auto capturing = captureWindowImage(*number);
    WindowCapture capture = co_await std::move(capturing);
    std::optional<CGImage> image = capture.screenCaptureKitImage ? capture.screenCaptureKitImage : capture.legacyImage;
    if (!image) co_return Context{};

    // The preparation and the recognition stay off the main queue.
    co_await on(globalExecutor());
    auto building =
        buildScreenshotContext(std::move(*image), std::move(capture), std::move(element), static_cast<double>(*x),
                               static_cast<double>(*y), static_cast<double>(*width), startTime);
    Context context = co_await std::move(building);
    co_await on(mainQueue());
    co_return context;
}

}  // namespace quillet
