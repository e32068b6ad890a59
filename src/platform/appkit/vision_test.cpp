/*
 * Checks the request handling with a stub backend and the Tesseract recogniser with drawn text.
 * The stub returns one fixed line, or throws for an image one pixel wide, so the blank image's
 * width chooses between success and failure. Those tests install their backend through a scoped
 * guard, because the slot is shared by the whole process. The Tesseract tests call the recogniser
 * directly and need its English data on the machine.
 */
#include "platform/appkit/vision.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/vision_tesseract.h"

namespace quillet {
namespace {

class OneLine final : public TextRecognitionBackend {
public:
    std::vector<VNRecognizedTextObservation> recognizeText(const CGImage& image,
                                                           const VNRecognizeTextRequest& request) override {
        seenMinimumHeight = request.minimumTextHeight;
        if (image.width() == 1) throw NSError(VNErrorDomain, 3, "too small");
        // The corners form no upright rectangle, so the box depends on all four: x runs from 0.1
        // to 0.5 and y from 0.7 to 0.9.
        return {VNRecognizedTextObservation({{"Hello", 0.5f}}, {0.1, 0.9}, {0.4, 0.8}, {0.1, 0.7}, {0.5, 0.75})};
    }
    // Starts at a value no test requests, so reading 0.25 later proves that the request itself
    // reached the backend.
    float seenMinimumHeight = -1;
};

// Four bytes a pixel, rows without padding. The result of make is dereferenced unchecked, so pass
// only sizes it accepts; the empty-image test calls make itself.
CGImage blank(std::size_t width, std::size_t height) {
    return *CGImage::make(width, height, 4 * width, Bytes(4 * width * height, 255));
}

TEST(VisionTest, PerformingFillsTheResultsAndCallsTheCompletion) {
    auto backend = std::make_shared<OneLine>();
    const ScopedInstall<std::shared_ptr<TextRecognitionBackend>> installed(&TextRecognitionBackend::install, backend);
    int completions = 0;
    // Capturing locals by reference works because perform calls the handler before it returns.
    auto request = std::make_shared<VNRecognizeTextRequest>([&](VNRecognizeTextRequest& done, const NSError* error) {
        ++completions;
        EXPECT_EQ(error, nullptr);
        // A fatal assertion here leaves only the lambda; the test body carries on.
        ASSERT_TRUE(done.results());
        EXPECT_EQ(done.results()->size(), 1u);
    });
    request->minimumTextHeight = 0.25f;
    EXPECT_FALSE(request->results());
    VNImageRequestHandler(blank(8, 8)).perform({request});
    EXPECT_EQ(completions, 1);
    EXPECT_FLOAT_EQ(backend->seenMinimumHeight, 0.25f);
    const auto& line = request->results()->front();
    EXPECT_EQ(line.topCandidates(5).size(), 1u);
    EXPECT_TRUE(line.topCandidates(0).empty());
    EXPECT_FLOAT_EQ(line.confidence(), 0.5f);
    const CGRect box = line.boundingBox();
    EXPECT_DOUBLE_EQ(box.origin.x, 0.1);
    EXPECT_DOUBLE_EQ(box.origin.y, 0.7);
    EXPECT_DOUBLE_EQ(box.size.width, 0.4);
    EXPECT_DOUBLE_EQ(box.size.height, 0.2);
}

TEST(VisionTest, AFailureReachesTheCompletionAndIsThrown) {
    const ScopedInstall<std::shared_ptr<TextRecognitionBackend>> installed(&TextRecognitionBackend::install,
                                                                           std::make_shared<OneLine>());
    std::string seen;
    auto request = std::make_shared<VNRecognizeTextRequest>([&](VNRecognizeTextRequest& done, const NSError* error) {
        ASSERT_NE(error, nullptr);
        // The pointer refers to the exception being handled, so the text is copied out while the
        // handler runs.
        seen = error->localizedDescription();
        EXPECT_FALSE(done.results());
    });
    EXPECT_THROW(VNImageRequestHandler(blank(1, 8)).perform({request}), NSError);
    EXPECT_EQ(seen, "too small");
}

TEST(VisionTest, WithoutARecogniserRequestsFail) {
    // Installing null selects the throwing fallback. The request below has no completion handler,
    // so the exception is the only sign of the failure.
    const ScopedInstall<std::shared_ptr<TextRecognitionBackend>> none(&TextRecognitionBackend::install, nullptr);
    auto request = std::make_shared<VNRecognizeTextRequest>();
    EXPECT_THROW(VNImageRequestHandler(blank(8, 8)).perform({request}), NSError);
}

TEST(TesseractTest, BlankAndEmptyImagesHaveNoLines) {
    ASSERT_TRUE(TesseractTextRecognizer::isAvailable()) << "the English data is installed by scripts/bootstrap";
    TesseractTextRecognizer recognizer;
    VNRecognizeTextRequest request;
    EXPECT_TRUE(recognizer.recognizeText(blank(200, 60), request).empty());
    const auto empty = CGImage::make(0, 0, 0, Bytes());
    // The test does not require make to accept a zero size; an image is recognised only if there
    // is one.
    if (empty) {
        EXPECT_TRUE(recognizer.recognizeText(*empty, request).empty());
    }
}

// A line drawn at scale 2 comes back as one line with its box, a smaller one is dropped by
// the minimum height.
TEST(TesseractTest, ReadsDrawnLinesWithTheirBoxes) {
    auto context = CGContext::bitmap(800, 200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::gray(1, 1));
    context->fill(CGRect(0, 0, 800, 200));
    // Set after the fill, so the background is measured in pixels while the text below is in
    // doubled units: x 20 lands at pixel 40.
    context->scaleBy(2, 2);
    context->drawText(u"Meeting moved to room 12", FontRegistry::systemFont(), 16, CGColor::gray(0, 1), {20, 60});
    context->drawText(u"tiny footnote text here", FontRegistry::systemFont(), 5, CGColor::gray(0, 1), {20, 15});
    const CGImage image = *context->makeImage();

    TesseractTextRecognizer recognizer;
    VNRecognizeTextRequest request;
    // This is 16 of the 200 rows. The first text is 32-pixel type after scaling and stays above
    // it; the second is 10-pixel type and falls below.
    request.minimumTextHeight = 0.08f;
    const auto lines = recognizer.recognizeText(image, request);
    ASSERT_EQ(lines.size(), 1u);
    const auto best = lines[0].topCandidates(1);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].string, "Meeting moved to room 12");
    EXPECT_GT(best[0].confidence, 0.5f);
    EXPECT_LE(best[0].confidence, 1.0f);
    // The line sits in the upper half, 40 points (80 pixels) in from the left.
    const CGRect box = lines[0].boundingBox();
    EXPECT_NEAR(box.minX(), 40.0 / 800, 0.02);
    EXPECT_GT(box.minY(), 0.5);
    EXPECT_LT(box.maxY(), 0.9);
    EXPECT_GT(lines[0].topLeft().y, lines[0].bottomLeft().y);

    request.minimumTextHeight = 0;
    // Selects the thread's other engine, the one without dictionaries, so both kinds are
    // exercised; with the limit at 0 the small line counts too.
    request.usesLanguageCorrection = false;
    EXPECT_EQ(recognizer.recognizeText(image, request).size(), 2u);
}

}  // namespace
}  // namespace quillet
