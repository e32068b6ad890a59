/*
 * Checks the debug reports as whole strings, without running an alignment. Each test fills records
 * by hand, pairs them with the exact text expected and compares them in a loop that names the
 * failing case. Comparing whole strings catches a missing, extra or misplaced line as well as a
 * changed word.
 */
#include "screencontext/visual_text_aligner_debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::VTA {
namespace {

// The titles are spelled out again here rather than shared with the code under test, so a changed
// title fails the tests.
const std::string kSearchTitle = "Visual text alignment with font size search";
const std::string kTitle = "Visual text alignment";

TEST(VisualTextAlignerReports, SizeSearchReportLines) {
    struct Case {
        std::string name;
        AlignmentDebugInfo info;
        std::string expected;
    };
    AlignmentDebugInfo onlyError;
    onlyError.error = "no font size could be evaluated";

    AlignmentDebugInfo early;
    early.searchOrder = std::vector<int>{13};
    early.detectedSize = 13;
    early.shortCircuit = true;

    AlignmentDebugInfo climbed;
    climbed.scale = 2;
    climbed.startValue = 12.5;
    // The two factors and the evaluation results below are filled although no line shows them; the
    // exact comparison would fail if one began to appear.
    climbed.minFactor = 0.5;
    climbed.maxFactor = 1.5;
    climbed.minSize = 6;
    climbed.maxSize = 19;
    climbed.searchOrder = std::vector<int>{13, 14, 12};
    climbed.evaluationResults = std::vector<EvaluationResult>{{13, 0.9, 3, 30, false}};
    climbed.detectedSize = 14;
    climbed.screenshotPath = "/tmp/a/x_shot.png";
    climbed.bestRenderedPath = "/tmp/a/x_best.png";
    climbed.sideBySidePath = "/tmp/a/x_side.png";

    AlignmentDebugInfo halfRange;
    halfRange.minSize = 6;
    // An order that is present but empty differs from an absent one: its label line appears and
    // ends in a space.
    AlignmentDebugInfo emptyOrder;
    emptyOrder.searchOrder = std::vector<int>{};

    const std::vector<Case> cases = {
        {"nothing", {}, kSearchTitle},
        {"only an error", onlyError, kSearchTitle + "\nERROR: no font size could be evaluated"},
        {"early return", early, kSearchTitle + "\nSearch order: 13pt\nDetected size: 13pt (early return)"},
        {"a climb, factors and results unreported", climbed,
         kSearchTitle +
             "\nScale factor: 2.0x\nInitial guess: 12.5pt\nSearch range: 6pt - 19pt\nSearch order: 13pt -> 14pt -> "
             "12pt\nDetected size: 14pt\nScreenshot: /tmp/a/x_shot.png\nBest rendered: /tmp/a/x_best.png"
             "\nSide-by-side: /tmp/a/x_side.png"},
        {"a range needs both ends", halfRange, kSearchTitle},
        {"an empty order keeps its label", emptyOrder, kSearchTitle + "\nSearch order: "},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(c.info.description(), c.expected) << c.name;
}

TEST(VisualTextAlignerReports, SingleSizeReportLines) {
    struct Case {
        std::string name;
        DebugInfo info;
        std::string expected;
    };
    // A present false must print "false"; mistaking the optional's value for its presence would
    // drop the line.
    DebugInfo light;
    light.isInverted = false;
    DebugInfo residual;
    residual.residual = 0.5;
    DebugInfo scale;
    // The integer becomes a floating-point value, which is why the report reads "2.0x" and not
    // "2x".
    scale.scale = 2;

    DebugInfo full;
    full.screenshotPath = "/d/p_01.png";
    full.renderedPath = "/d/p_02.png";
    full.inputColumnPath = "/d/p_03.png";
    full.referenceColumnPath = "/d/p_04.png";
    full.normalizedInputPath = "/d/p_05.png";
    full.normalizedReferencePath = "/d/p_06.png";
    full.resultVisualizationPath = "/d/p_07.png";
    full.sideBySidePath = "/d/p_08.png";
    full.inputColumnHeight = 40;
    full.referenceColumnHeight = 20;
    full.scale = 1;
    full.offset = 7;
    // These measures agree with one another: 0.25 / 40 = 0.00625, its square root is 0.0790569, 1
    // minus that is 0.9209431, and 1 - 0.25 / 3.5 = 0.9285714. The report formats each one by
    // itself and neither derives nor checks them.
    full.residual = 0.25;
    full.normalizedResidual = 0.00625;
    full.residualNorm = 0.0790569415;
    full.variance = 3.5;
    full.quality = 0.9285714;
    full.confidence = 0.9209430585;
    full.isInverted = true;
    // Another field without a line of its own: the expected text has no trace of it.
    full.allResiduals = std::vector<CGFloat>{1, 2};
    full.error = "matching the column profiles failed";

    DebugInfo oneHeight;
    oneHeight.inputColumnHeight = 40;

    const std::vector<Case> cases = {
        {"nothing", {}, kTitle},
        {"light", light, kTitle + "\nDark mode (inverted): false"},
        {"residual", residual, kTitle + "\nSum of Squared Errors (SSE): 0.500000"},
        {"scale", scale, kTitle + "\nScale factor: 2.0x"},
        {"heights need both", oneHeight, kTitle},
        {"every line in order", full,
         kTitle +
             "\nScale factor: 1.0x\nScreenshot: /d/p_01.png\nRendered: /d/p_02.png\nColumn heights: 40 screenshot, "
             "20 rendered\nScreenshot column: /d/p_03.png\nRendered column: /d/p_04.png\nNormalized screenshot: "
             "/d/p_05.png\nNormalized rendered: /d/p_06.png\nBest offset: 7 pixels\nSum of Squared Errors (SSE): "
             "0.250000\nMean Squared Error (MSE): 0.006250\nRoot Mean Squared Error (RMSE): 0.079057\nTotal Sum of "
             "Squares (SS_tot): 3.500000\nR\u00b2 (coefficient of determination): 0.928571\nConfidence (1 - RMSE): "
             "0.920943\nDark mode (inverted): true\nMatch visualization: /d/p_07.png\nSide-by-side comparison: "
             "/d/p_08.png\nERROR: matching the column profiles failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.info.description(), c.expected) << c.name;
}

}  // namespace
}  // namespace quillet::VTA
