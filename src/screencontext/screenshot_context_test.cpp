#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/cursor_attributes.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/image_io.h"
#include "platform/sim/sim_hidden_input_editor.h"
#include "platform/sim/sim_test.h"
#include "platform/system/directories.h"
#include "preferences/preference_observer.h"
#include "screencontext/screen_context_preference_keys.h"
#include "screencontext/text_field_context_capture.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Capture = TextFieldContextCapture;
using Context = Capture::ScreenshotContext;
using Keys = ScreenContextPreferenceKeys;

// The window: 800 × 600 points at (100, 100), drawn at two pixels per point.
constexpr double kWindowX = 100, kWindowY = 100, kWindowWidth = 800, kWindowHeight = 600;

struct Pixel {
    int red, green, blue;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
Pixel pixelAt(const CGImage& image, std::size_t x, std::size_t y) {
    const auto& data = image.pixelData();
    const std::size_t at = y * image.bytesPerRow() + x * image.bytesPerPixel();
    if (image.bytesPerPixel() == 1) return {data[at], data[at], data[at]};
    return {data[at], data[at + 1], data[at + 2]};
}

void savePNG(const CGImage& image, const std::string& name) {
    ASSERT_TRUE(image.writePNG(testing::renderPath("screencontext_tests", name)));
}

class ScreenshotContextTest : public sim::SimTest {
protected:
    void TearDown() override {
        MainAppPreferences::sharedInstance().removeValue(Keys::ocrScope);
        MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::storeScreenshotImages);
        Capture::ocrScope().reload();
        HistorySettings::storeScreenshotImages().reload();
        runtime.runUntilIdle();
    }

    // The window's image with a line of text at each (x, top) point of the window, in points
    // from the window's top left.
    static CGImage windowImage(const std::vector<std::pair<CGPoint, std::u16string>>& lines, double scale = 2) {
        auto context = CGContext::bitmap(static_cast<std::size_t>(kWindowWidth * scale),
                                         static_cast<std::size_t>(kWindowHeight * scale), 8, CGColorSpace::sRGB(),
                                         CGImageAlphaInfo::premultipliedLast);
        context->setFillColor(CGColor::gray(1, 1));
        context->fill(CGRect(0, 0, kWindowWidth * scale, kWindowHeight * scale));
        context->translateBy(0, kWindowHeight * scale);
        context->scaleBy(scale, -scale);
        for (const auto& [top, text] : lines) {
            context->drawText(text, FontRegistry::systemFont(), 13, CGColor::gray(0, 1), {top.x, top.y + 13});
        }
        return *context->makeImage();
    }

    Context build(const CGImage& image, const sim::SimElement& element, double windowWidth = kWindowWidth) {
        auto task = Task<Context>::spawn(mainQueue(), [&]() -> Task<Context> {
            auto building = Capture::buildScreenshotContext(image, {.legacyImage = image}, element.element(), kWindowX,
                                                            kWindowY, windowWidth, 0);
            co_return co_await std::move(building);
        });
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.get();
    }
    sim::SimElement& fieldAt(double relX, double relY, double width = 300, double height = 22) {
        return window.addTextField({.frame = CGRect(kWindowX + relX, kWindowY + relY, width, height)});
    }
    // The size in pixels of the last image recognised.
    std::pair<std::size_t, std::size_t> recognisedSize() {
        const auto requests = sim.textRecognizer().requests();
        if (requests.empty()) return {0, 0};
        return {requests.back().width, requests.back().height};
    }
    static bool isEmpty(const Context& c) { return !c.screenshotText && !c.screenshotImage && !c.ocrMs; }

    sim::SimApp& chat = sim.desktop().launch({.bundleIdentifier = "com.example.chat", .name = "Chat"});
    sim::SimWindow& window =
        chat.addWindow({.title = "Ann", .frame = {kWindowX, kWindowY, kWindowWidth, kWindowHeight}});
};

TEST_F(ScreenshotContextTest, TheWholeWindowIsReadWithTheFieldPaintedOver) {
    auto& field = fieldAt(40, 500);
    const CGImage image = windowImage({{{40, 100}, u"Meeting moved to room 12"}, {{44, 503}, u"my draft reply"}});
    const Context context = build(image, field);
    EXPECT_EQ(context.screenshotText, "Meeting moved to room 12") << "the field's own text is hidden";
    ASSERT_TRUE(context.ocrMs);
    EXPECT_EQ(recognisedSize(), (std::pair<std::size_t, std::size_t>{1600, 1200}));
    EXPECT_FALSE(context.screenshotImage) << "images are kept only when asked for";
}

TEST_F(ScreenshotContextTest, TheKeptImageHasTheFieldInRed) {
    HistorySettings::storeScreenshotImages().setValue(true);
    auto& field = fieldAt(40, 500);
    const Context context = build(windowImage({{{40, 100}, u"Meeting moved to room 12"}}), field);
    ASSERT_TRUE(context.screenshotImage);
    const CGImage& kept = *context.screenshotImage;
    EXPECT_EQ(kept.width(), 1600u);
    if (Capture::maskTextFieldInScreenshot()) {
        EXPECT_EQ(pixelAt(kept, 2 * 190, 2 * 511), (Pixel{255, 0, 0})) << "the field's middle";
        EXPECT_EQ(pixelAt(kept, 2 * 190, 2 * 480), (Pixel{255, 255, 255})) << "above the field";
    }
    savePNG(kept, "masked_window");
}

TEST_F(ScreenshotContextTest, TheBandAboveTheFieldNeedsTwentyPointsAndStopsAtEightHundred) {
    Capture::ocrScope().setValue(OCRScope::aboveTextField);
    const CGImage image = windowImage({{{40, 2}, u"Top line of the window"}});
    EXPECT_TRUE(isEmpty(build(image, fieldAt(100, 19)))) << "19 points of room";
    EXPECT_TRUE(sim.textRecognizer().requests().empty()) << "no recognition ran";

    const Context twenty = build(image, fieldAt(100, 20));
    ASSERT_TRUE(twenty.ocrMs);
    EXPECT_EQ(recognisedSize().second, 40u) << "20 points at scale 2";
    EXPECT_EQ(twenty.screenshotText, "Top line of the window");

    // A toolbar 40 points high at the window's top takes its room.
    window.add({.role = NSAccessibilityToolbarRole, .frame = CGRect(kWindowX, kWindowY, kWindowWidth, 40)});
    EXPECT_TRUE(isEmpty(build(image, fieldAt(100, 59))));
    ASSERT_TRUE(build(image, fieldAt(100, 60)).ocrMs);
    EXPECT_EQ(recognisedSize().second, 40u);
}

TEST_F(ScreenshotContextTest, ATallWindowGivesABandOfEightHundredPointsEndingAtTheField) {
    Capture::ocrScope().setValue(OCRScope::aboveTextField);
    // A window 1,200 points high drawn at scale 1, its field 1,000 points down.
    auto context = CGContext::bitmap(800, 1200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::gray(1, 1));
    context->fill(CGRect(0, 0, 800, 1200));
    context->translateBy(0, 1200);
    context->scaleBy(1, -1);
    for (double top : {150.0, 250.0, 980.0}) {
        context->drawText(u"Line at " + std::u16string(top == 150   ? u"150"
                                                       : top == 250 ? u"250"
                                                                    : u"980"),
                          FontRegistry::systemFont(), 13, CGColor::gray(0, 1), {100, top + 13});
    }
    const CGImage image = *context->makeImage();
    const Context band = build(image, fieldAt(100, 1000));
    EXPECT_EQ(recognisedSize(), (std::pair<std::size_t, std::size_t>{440, 800}));
    EXPECT_EQ(band.screenshotText, "Line at 250\nLine at 980") << "from 200 points down to the field";
}

TEST_F(ScreenshotContextTest, TheBandIsClippedToTheWindowAndGivesTheFieldsRange) {
    Capture::ocrScope().setValue(OCRScope::aboveTextField);
    const CGImage image = windowImage({{{335, 100}, u"Aside"}, {{500, 100}, u"Over the field"}});
    // 30 points from the left edge, 300 wide: the band runs from 0 to 400.
    sim.textRecognizer().scriptResults({});
    (void)build(image, fieldAt(30, 300));
    EXPECT_EQ(recognisedSize(), (std::pair<std::size_t, std::size_t>{800, 600}));

    // Ending 40 points before the right edge: the band ends at the window's width.
    (void)build(image, fieldAt(400, 300, 360));
    EXPECT_EQ(recognisedSize().first, 2u * (800 - 330));

    // The range keeps what is over the field; the line in the band left of it is outside.
    const Context over = build(image, fieldAt(400, 300, 360));
    EXPECT_EQ(over.screenshotText, "Over the field");
    savePNG(*image.cropping(CGRect(2 * 330, 0, 2 * 470, 2 * 300)), "band_above_field");
}

TEST_F(ScreenshotContextTest, AHiddenInputEditorIsMeasuredAtItsContainer) {
    HistorySettings::storeScreenshotImages().setValue(true);
    auto page = sim::addHiddenInputEditor(
        window, {.frame = CGRect(kWindowX + 50, kWindowY + 300, 600, 200), .lines = {"Hello there", "General Kenobi"}});
    page.placeCaret(1, 8);
    const auto container = CursorAttributes::textMarkerCaretLocation(page.input->element());
    ASSERT_TRUE(container);
    const CGPoint origin = UIElementUtilities::originOfUIElement(container->container);
    const CGSize size = UIElementUtilities::sizeOfUIElement(container->container);
    ASSERT_GT(size.height, 2 * page.inputFrame.size.height);

    const Context context = build(windowImage({{{40, 100}, u"Meeting moved to room 12"}}), *page.input);
    ASSERT_TRUE(context.screenshotImage);
    if (Capture::maskTextFieldInScreenshot()) {
        // Red over the whole container, also where the one-point input is not.
        const double x = origin.x - kWindowX + 5, y = origin.y - kWindowY + size.height - 2;
        EXPECT_EQ(pixelAt(*context.screenshotImage, static_cast<std::size_t>(2 * x), static_cast<std::size_t>(2 * y)),
                  (Pixel{255, 0, 0}));
    }
}

TEST_F(ScreenshotContextTest, AFieldWithoutPositionOrAWindowWithoutWidthGivesTheEmptyContext) {
    const CGImage image = windowImage({{{40, 100}, u"Meeting moved to room 12"}});
    auto& field = fieldAt(40, 500);
    EXPECT_TRUE(isEmpty(build(image, field, 0))) << "no width";
    EXPECT_TRUE(isEmpty(build(image, field, std::nan("")))) << "not finite";
    field.failRead(NSAccessibilityPositionAttribute, kAXErrorNoValue);
    EXPECT_TRUE(isEmpty(build(image, field)));
    EXPECT_TRUE(sim.textRecognizer().requests().empty());
}

TEST_F(ScreenshotContextTest, TheDebugDumpWritesTheImagesInTheHistorysFormat) {
    const auto desktop = FileManager::defaultManager().url(SearchPathDirectory::desktop);
    std::filesystem::create_directories(desktop);
    const CGImage legacy = windowImage({{{40, 100}, u"Meeting moved to room 12"}});
    const CGImage input = *legacy.cropping(CGRect(0, 0, 400, 200));
    HistorySettings::screenshotFormat().setValue(ScreenshotFormat::png);
    Capture::writeDebugDump({.legacyImage = legacy}, input, CGRect(40, 500, 300, 22), kWindowWidth);
    auto path = [&](std::string_view name, std::string_view extension) {
        return desktop / (std::string(name) + "." + std::string(extension));
    };
    EXPECT_TRUE(std::filesystem::exists(path(Capture::kDebugDumpWindowListName, "png")));
    EXPECT_FALSE(std::filesystem::exists(path(Capture::kDebugDumpScreenCaptureKitName, "png"))) << "no such image";
    ASSERT_TRUE(std::filesystem::exists(path(Capture::kDebugDumpRecognitionInputName, "png")));
    const auto written = std::filesystem::file_size(path(Capture::kDebugDumpRecognitionInputName, "png"));

    // The next dump overwrites the last.
    Capture::writeDebugDump({.legacyImage = legacy, .screenCaptureKitImage = legacy}, legacy, CGRect(40, 500, 300, 22),
                            kWindowWidth);
    EXPECT_TRUE(std::filesystem::exists(path(Capture::kDebugDumpScreenCaptureKitName, "png")));
    EXPECT_NE(std::filesystem::file_size(path(Capture::kDebugDumpRecognitionInputName, "png")), written);

    HistorySettings::screenshotFormat().setValue(ScreenshotFormat::heic);
    Capture::writeDebugDump({.legacyImage = legacy}, input, CGRect(40, 500, 300, 22), kWindowWidth);
    EXPECT_EQ(std::filesystem::exists(path(Capture::kDebugDumpRecognitionInputName, "heic")),
              CGImageDestinationSupportsType(kUTTypeHEIC))
        << "written when this machine encodes HEIC";
    MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::screenshotFormat);
    HistorySettings::screenshotFormat().reload();

    // Without a Desktop folder nothing is written and nothing fails.
    std::filesystem::remove_all(desktop);
    Capture::writeDebugDump({.legacyImage = legacy}, input, CGRect(40, 500, 300, 22), kWindowWidth);
}

TEST(DownscaleTest, ReducedTowardTheMaximumButNeverBelowOnePixelPerPoint) {
    ASSERT_EQ(Capture::ocrMaxImageDimension(), 2000);
    auto blank = [](std::size_t width, std::size_t height) {
        return *CGImage::make(width, height, 4 * width, Bytes(4 * width * height, 200));
    };
    auto size = [](const CGImage& image) { return std::pair{image.width(), image.height()}; };
    const CGImage window = blank(2880, 1800);
    EXPECT_EQ(size(Capture::downscaleForOCR(window, 2)), (std::pair<std::size_t, std::size_t>{2000, 1250}));
    EXPECT_EQ(size(Capture::downscaleForOCR(window, 1)), size(window)) << "2880 points stay 2880 pixels";
    EXPECT_EQ(size(Capture::downscaleForOCR(window, 1.5)), (std::pair<std::size_t, std::size_t>{2000, 1250}));
    EXPECT_EQ(size(Capture::downscaleForOCR(blank(2325, 100), 2)), size(blank(2325, 100))) << "factor 0.86";
    EXPECT_EQ(size(Capture::downscaleForOCR(blank(2352, 100), 2)), size(blank(2352, 100))) << "factor 0.8503";
    EXPECT_EQ(size(Capture::downscaleForOCR(blank(2353, 100), 2)), (std::pair<std::size_t, std::size_t>{2000, 85}))
        << "factor 0.8500 less a little";
    EXPECT_EQ(size(Capture::downscaleForOCR(blank(1999, 3000), 4)), (std::pair<std::size_t, std::size_t>{1333, 2000}))
        << "the longer side counts";
    EXPECT_EQ(size(Capture::downscaleForOCR(blank(1800, 900), 2)), size(blank(1800, 900))) << "under the maximum";

    const CGImage grey = *Capture::greyscaleImage(window);
    EXPECT_EQ(grey.colorSpace().model(), CGColorSpace::Model::monochrome);
    const CGImage reduced = Capture::downscaleForOCR(grey, 2);
    EXPECT_EQ(reduced.colorSpace().model(), CGColorSpace::Model::monochrome) << "grey stays grey";
    EXPECT_EQ(reduced.width(), 2000u);
    EXPECT_EQ(size(Capture::resizedImage(blank(3, 3), 0.01)), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(size(Capture::resizedImage(window, std::nan(""))), size(window));
}

}  // namespace
}  // namespace quillet
