#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/cursor_attributes.h"
#include "history/history_settings.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/ax_value.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/image_io.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/system/directories.h"
#include "preferences/preference_observer.h"
#include "screencontext/text_field_context_capture.h"
#include "storage/heic_encoding.h"

namespace quillet {

namespace {

using Capture = TextFieldContextCapture;
using Context = Capture::ScreenshotContext;

// The band above the field: at most this high, this much wider than the field on each side,
// and not cut with less room than this.
constexpr double kBandMaximumHeight = 800;
constexpr double kBandSideMargin = 70;
constexpr double kBandMinimumHeight = 20;
// A reduction must save more than this to be worth a redraw.
constexpr double kLeastWorthwhileReduction = 0.85;
constexpr double kHEICQuality = 0.8;

bool verbose() { return Capture::verboseScreenshotLogging().value(); }

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

template <class T>
std::optional<T> geometryAttribute(const AXUIElement& element, const char* attribute) {
    const auto value = anyAsAXValue(UIElementUtilities::valueOfAttribute(attribute, element));
    return value ? AXValueGetValue<T>(*value) : std::nullopt;
}

// A rectangle measured from the image's top converted to the bitmap's bottom-left space.
CGRect fromTop(const CGImage& image, double x, double yFromTop, double width, double height) {
    return CGRect(x, static_cast<double>(image.height()) - yFromTop - height, width, height);
}

}  // namespace

std::optional<CGImage> TextFieldContextCapture::paintedImage(const CGImage& image, const CGRect& fieldFromTop,
                                                             const CGColor& color) {
    auto context = CGContext::bitmap(image.width(), image.height(), image.bitsPerComponent(), image.colorSpace(),
                                     CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    context->draw(image, CGRect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
    context->setFillColor(color);
    context->fill(fromTop(image, fieldFromTop.origin.x, fieldFromTop.origin.y, fieldFromTop.size.width,
                          fieldFromTop.size.height));
    return context->makeImage();
}

namespace {

// The field's rectangle in points inside the window, scaled by the image's own pixels per point.
struct FieldInWindow {
    double relX, relY, width, height;
    CGRect inPixels(double scale) const { return CGRect(relX * scale, relY * scale, width * scale, height * scale); }
};

std::optional<Bytes> encoded(const CGImage& image, ScreenshotFormat format) {
    if (format == ScreenshotFormat::heic) return encodeImageAsHEIC(image, kHEICQuality);
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    if (!destination) return std::nullopt;
    CGImageDestinationAddImage(destination, image);
    if (!CGImageDestinationFinalize(destination)) return std::nullopt;
    return *data;
}

void writeDumpFile(const std::filesystem::path& folder, std::string_view name, const CGImage& image,
                   ScreenshotFormat format) {
    const auto data = encoded(image, format);
    if (!data) return;
    const auto path = folder / (std::string(name) + "." + std::string(fileExtension(format)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
}

// The top of the room above the field: below the window's toolbar when it has one.
double toolbarInset(const std::optional<AXUIElement>& window, double windowY) {
    const auto toolbar = CursorAttributes::firstChildWithRole(NSAccessibilityToolbarRole, children(*window));
    if (!toolbar) return 0;
    const CGPoint origin = UIElementUtilities::originOfUIElement(*toolbar);
    const CGSize size = UIElementUtilities::sizeOfUIElement(*toolbar);
    return std::max(origin.y - windowY, 0.0) + size.height;
}

}  // namespace

std::optional<CGImage> TextFieldContextCapture::greyscaleImage(const CGImage& image) {
    auto context =
        CGContext::bitmap(image.width(), image.height(), 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
    if (!context) return std::nullopt;
    context->draw(image, CGRect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
    return context->makeImage();
}

CGImage TextFieldContextCapture::resizedImage(const CGImage& image, double factor) {
    if (!(std::isfinite(factor) && factor > 0)) return image;
    const auto side = [&](std::size_t length) {
        return static_cast<std::size_t>(std::max(std::round(factor * static_cast<double>(length)), 1.0));
    };
    const std::size_t width = side(image.width());
    const std::size_t height = side(image.height());
    const bool grey = image.colorSpace().model() == CGColorSpace::Model::monochrome;
    auto context = grey
                       ? CGContext::bitmap(width, height, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none)
                       : CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return image;
    context->setInterpolationQuality(CGInterpolationQuality::high);
    context->draw(image, CGRect(0, 0, static_cast<double>(width), static_cast<double>(height)));
    auto resized = context->makeImage();
    return resized ? *resized : image;
}

CGImage TextFieldContextCapture::downscaleForOCR(const CGImage& image, double scale) {
    const double longer = static_cast<double>(std::max(image.width(), image.height()));
    const std::int64_t maximum = ocrMaxImageDimension();
    if (maximum < 1 || static_cast<double>(maximum) >= longer) return image;
    // Never below one pixel per point.
    const double pointLength = std::round(longer / std::max(scale, 1.0));
    const double target = std::max(static_cast<double>(maximum), pointLength);
    if (!(target < longer)) return image;
    const double factor = target / longer;
    if (factor >= kLeastWorthwhileReduction) return image;
    return resizedImage(image, factor);
}

void TextFieldContextCapture::writeDebugDump(const WindowCapture& capture, const CGImage& recognitionInput,
                                             const CGRect& fieldInWindow, double windowWidth) {
    const auto folders = FileManager::defaultManager().urls(SearchPathDirectory::desktop);
    if (folders.empty()) return;
    const auto& folder = folders.front();
    const ScreenshotFormat format = HistorySettings::screenshotFormat().value();
    auto maybePainted = [&](const CGImage& image) -> std::optional<CGImage> {
        if (!Capture::maskTextFieldInScreenshot()) return image;
        const double scale = static_cast<double>(image.width()) / windowWidth;
        if (!std::isfinite(scale)) return std::nullopt;
        const CGRect inPixels(fieldInWindow.origin.x * scale, fieldInWindow.origin.y * scale,
                              fieldInWindow.size.width * scale, fieldInWindow.size.height * scale);
        return paintedImage(image, inPixels, CGColor::srgb(1, 0, 0, 1));
    };
    try {
        if (capture.legacyImage) {
            if (auto image = maybePainted(*capture.legacyImage)) {
                writeDumpFile(folder, Capture::kDebugDumpWindowListName, *image, format);
            }
        }
        if (capture.screenCaptureKitImage) {
            if (auto image = maybePainted(*capture.screenCaptureKitImage)) {
                writeDumpFile(folder, Capture::kDebugDumpScreenCaptureKitName, *image, format);
            }
        }
        writeDumpFile(folder, Capture::kDebugDumpRecognitionInputName, recognitionInput, format);
    } catch (const std::exception&) {
        // A dump is for looking at; it never stands in the capture's way.
    }
}

Task<Context> TextFieldContextCapture::buildScreenshotContext(CGImage image, WindowCapture capture, AXUIElement element,
                                                              double windowX, double windowY, double windowWidth,
                                                              double startTime) {
    // A hidden-input editor keeps its visible text in a container: that is what is measured.
    const auto container = CursorAttributes::textMarkerCaretLocation(element);
    const AXUIElement field = container ? container->container : element;
    const auto position = geometryAttribute<CGPoint>(field, NSAccessibilityPositionAttribute);
    const auto size = geometryAttribute<CGSize>(field, NSAccessibilitySizeAttribute);
    if (!position || !size) co_return Context{};

    const double scale = static_cast<double>(image.width()) / windowWidth;
    const FieldInWindow inWindow{position->x - windowX, position->y - windowY, size->width, size->height};
    if (!finite({scale, inWindow.relX, inWindow.relY, inWindow.width, inWindow.height}) || !(scale > 0)) {
        co_return Context{};
    }

    std::optional<CGImage> prepared;
    std::optional<TextFieldXRange> range;
    if (ocrScope().value() == OCRScope::fullWindow) {
        // The field painted over, so that its own text is not read back.
        const CGRect fieldPixels = inWindow.inPixels(scale);
        if (greyscaleOCRImage()) {
            auto context =
                CGContext::bitmap(image.width(), image.height(), 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
            if (context) {
                context->draw(image,
                              CGRect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
                context->setFillColor(CGColor::gray(0.5, 1));
                context->fill(fromTop(image, fieldPixels.origin.x, fieldPixels.origin.y, fieldPixels.size.width,
                                      fieldPixels.size.height));
                prepared = context->makeImage();
            }
        } else {
            prepared = paintedImage(image, fieldPixels, CGColor::gray(0.5, 1));
        }
        if (!prepared) co_return Context{};
    } else {
        const auto window =
            anyAsAXUIElement(UIElementUtilities::valueOfAttribute(NSAccessibilityWindowAttribute, field));
        const double available = window ? inWindow.relY - toolbarInset(window, windowY) : inWindow.relY;
        if (!std::isfinite(available)) co_return Context{};
        double height = kBandMaximumHeight;
        if (available < kBandMaximumHeight) {
            if (available < kBandMinimumHeight) co_return Context{};
            height = available;
        }
        const double left = std::max(inWindow.relX - kBandSideMargin, 0.0);
        const double right = std::min(inWindow.relX + inWindow.width + kBandSideMargin, windowWidth);
        const double bandWidth = right - left;
        prepared =
            image.cropping(CGRect(scale * left, scale * (inWindow.relY - height), scale * bandWidth, scale * height));
        if (!prepared) co_return Context{};
        if (bandWidth > 0) {
            range = TextFieldXRange{(inWindow.relX - left) / bandWidth,
                                    (inWindow.relX + inWindow.width - left) / bandWidth};
        }
        if (greyscaleOCRImage()) {
            if (auto grey = greyscaleImage(*prepared)) prepared = std::move(grey);
        }
    }

    const CGImage recognitionInput = downscaleForOCR(*prepared, scale);
    const auto interval = Signposts::beginInterval(OSSignpostID::exclusive());
    const double t0 = CACurrentMediaTime();
    // Built apart from the co_await: GCC 12 destroys temporaries of its operand twice.
    auto recognition = performOCR(recognitionInput, range);
    std::optional<std::string> text = co_await std::move(recognition);
    const double t1 = CACurrentMediaTime();
    Signposts::endInterval(interval);
    Context context;
    context.screenshotText = std::move(text);
    context.ocrMs = (t1 - t0) * 1000;
    if (verbose()) {
        Log::log(LogLevel::info, "Screen context: recognition took " + std::to_string(*context.ocrMs) + " ms");
        Log::log(LogLevel::info, "Screen context: ready " + std::to_string((t1 - startTime) * 1000) +
                                     " ms after the capture was asked for");
    }

    const bool debugDump = screenshotDebugDump();
    if (HistorySettings::storeScreenshotImages().value() || debugDump) {
        context.screenshotImage = maskTextFieldInScreenshot()
                                      ? paintedImage(image, inWindow.inPixels(scale), CGColor::srgb(1, 0, 0, 1))
                                      : image;
    }
    if (debugDump) {
        writeDebugDump(capture, recognitionInput, CGRect(inWindow.relX, inWindow.relY, inWindow.width, inWindow.height),
                       windowWidth);
    }
    co_return context;
}

}  // namespace quillet
