/*
 * Checks the simulated text recogniser end to end: a page is drawn into a bitmap, a request runs
 * through VNImageRequestHandler, and the returned lines are compared with the text annotations
 * that drawing left on the image. The first test reads those annotations with a height threshold
 * and a crop. The second queues scripted answers, which are used up in order before the
 * annotations count again.
 */
#include "platform/sim/sim_text_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

using namespace std::chrono_literals;

class SimTextRecognizerTest : public SimTest {
protected:
    // A 400 × 200 pixel window at scale 2: a 20-point heading and a 5-point footnote.
    static CGImage page() {
        auto context = CGContext::bitmap(400, 200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        context->setFillColor(CGColor::gray(1, 1));
        context->fill(CGRect(0, 0, 400, 200));
        // The white fill above is in pixels. From here on coordinates are points with y upward, so
        // the heading's baseline at y 70 lies 140 pixels above the bottom, or 60 below the top.
        context->scaleBy(2, 2);
        const FontFace sans = FontRegistry::systemFont();
        context->drawText(u"Quarterly report", sans, 20, CGColor::gray(0, 1), {10, 70});
        context->drawText(u"small print", sans, 5, CGColor::gray(0, 1), {10, 10});
        return *context->makeImage();
    }
    static std::vector<std::string> texts(const std::vector<VNRecognizedTextObservation>& lines) {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.topCandidates(1).front().string);
        return out;
    }
    // An error thrown by perform() passes through to the caller, which the scripted-failure check
    // relies on; the results are read only after a normal return.
    std::vector<VNRecognizedTextObservation> recognise(const CGImage& image, float minimumTextHeight = 0) {
        auto request = std::make_shared<VNRecognizeTextRequest>();
        request->minimumTextHeight = minimumTextHeight;
        VNImageRequestHandler(image).perform({request});
        return *request->results();
    }
};

TEST_F(SimTextRecognizerTest, ReadsTheAnnotatedLinesWithTheirCorners) {
    const CGImage image = page();
    const auto lines = recognise(image);
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"Quarterly report", "small print"}));
    const auto& heading = lines[0];
    EXPECT_FLOAT_EQ(heading.confidence(), 1.0f);
    const auto& annotation = image.textAnnotations()[0];
    // Annotation rectangles are in pixels from the top left, while observation corners are
    // fractions of the image with y upward, hence the division and the 1 - y.
    EXPECT_DOUBLE_EQ(heading.topLeft().x, annotation.rect.minX() / 400);
    EXPECT_DOUBLE_EQ(heading.topRight().x, annotation.rect.maxX() / 400);
    EXPECT_DOUBLE_EQ(heading.topLeft().y, 1 - annotation.rect.minY() / 200);
    EXPECT_DOUBLE_EQ(heading.bottomLeft().y, 1 - annotation.rect.maxY() / 200);
    EXPECT_GT(heading.topLeft().y, 0.5) << "the heading is in the upper half";
    EXPECT_GT(heading.topLeft().y, heading.bottomLeft().y);

    // The footnote is about 12 pixels of 200 high.
    EXPECT_EQ(texts(recognise(image, 0.1f)), std::vector<std::string>{"Quarterly report"});
    // A crop keeps the lines whose centre stays inside.
    EXPECT_EQ(texts(recognise(*image.cropping(CGRect(0, 150, 400, 50)))), std::vector<std::string>{"small print"});
}

TEST_F(SimTextRecognizerTest, ScriptedAnswersLatencyAndErrors) {
    auto& recognizer = sim.textRecognizer();
    recognizer.setLatency(1500ms);
    recognizer.scriptResults({VNRecognizedTextObservation({{"scripted", 0.3f}}, {0, 1}, {1, 1}, {0, 0}, {1, 0})});
    recognizer.scriptError(NSError(VNErrorDomain, 9, "scripted failure"));
    const auto before = Clock::now();
    EXPECT_EQ(texts(recognise(page())), std::vector<std::string>{"scripted"});
    // Exact equality needs a clock that moves by the set latency alone; real time passing would
    // break it.
    EXPECT_EQ(Clock::now() - before, 1500ms);
    EXPECT_THROW(recognise(page()), NSError);
    EXPECT_EQ(texts(recognise(page())).size(), 2u) << "back to the annotations";
    EXPECT_EQ(recognizer.requests().size(), 3u);
    EXPECT_EQ(recognizer.requests()[0].width, 400u);
}

}  // namespace
}  // namespace quillet::sim
