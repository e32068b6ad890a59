// A column of rows built from stack views, with emoji and right-to-left text, light and dark,
// to look at: build/renders/platform_appkit_tests/stack_rows_{light,dark}.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_stack_view.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Builds a column of badge-and-label rows from nested stack views, once in light and once in dark
// mode, and writes each rendering as a PNG to look at. The column is measured before it has a
// window, and that size becomes the window's. The run loop then drains, so layout is finished
// before constraints, label widths and pixels are checked. A failed ASSERT ends the whole test, so
// a failure in the light pass also skips the dark one.
class StackRowsRenderTest : public sim::SimTest {};

// A rounded square standing on the text's baseline.
class Badge : public NSView {
public:
    Badge() : NSView(CGRect(0, 0, 14, 14)) {
        setWantsLayer(true);
        layer()->setBackgroundColor(CGColor::srgb(0.5, 0.5, 0.5, 0.3));
        layer()->setCornerRadius(3);
        layer()->setCornerCurve(CALayerCornerCurve::continuous);
    }
    CGSize intrinsicContentSize() const override { return {14, 14}; }
    // Equal to the height, so the baseline is the bottom edge and firstBaseline alignment stands
    // the square on the label's baseline.
    CGFloat firstBaselineOffsetFromTop() const override { return 14; }
};

TEST_F(StackRowsRenderTest, RowsWithEmojiAndBothDirections) {
    // One plain emoji, one with a skin-tone modifier, Hebrew followed by Latin, and a flag formed
    // by two regional indicators.
    const std::vector<std::string> texts{"hello \U0001F600 world", "thumbs \U0001F44D\U0001F3FD up",
                                         "\u05E9\u05DC\u05D5\u05DD and more", "flag \U0001F1E9\U0001F1EA"};
    for (const bool dark : {false, true}) {
        sim.desktop().setDarkMode(dark);
        auto column = std::make_shared<NSStackView>();
        column->setOrientation(NSView::Orientation::vertical);
        column->setAlignment(NSStackView::Alignment::leading);
        column->setDistribution(NSStackView::Distribution::fill);
        column->setSpacing(1);
        column->setEdgeInsets({3, 9, 4, 9});
        std::vector<std::shared_ptr<NSTextField>> labels;
        for (const auto& text : texts) {
            auto row = std::make_shared<NSStackView>();
            row->setAlignment(NSStackView::Alignment::firstBaseline);
            row->setDistribution(NSStackView::Distribution::fill);
            row->setSpacing(5);
            auto label = NSTextField::labelWithString(text);
            label->setFont(NSFont::systemFont(13));
            row->addArrangedSubview(std::make_shared<Badge>());
            row->addArrangedSubview(label);
            column->addArrangedSubview(row);
            labels.push_back(label);
        }
        const CGSize size = column->fittingSize();
        ASSERT_GT(size.width, 100);
        // Four badges alone take 56; the insets (3 + 4) and three gaps of 1 bring the least height
        // to 66.
        ASSERT_GT(size.height, 4 * 14);
        NSWindow window(CGRect(200, 300, size.width, size.height), NSWindow::borderless);
        window.setBackgroundColor(NSColor::windowBackgroundColor());
        window.setContentView(column);
        window.orderFront(nullptr);
        runtime.runUntilIdle();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
        for (const auto& label : labels) EXPECT_NEAR(label->frame().width(), label->intrinsicContentSize().width, 1e-5);
        const auto image = sim.desktop().windowServer().renderWindow(window);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->writePNG(
            testing::renderPath("platform_appkit_tests", dark ? "stack_rows_dark" : "stack_rows_light")));
        // The emoji draw in colour: yellow pixels of the smiley.
        int yellow = 0;
        const Bytes& pixels = image->pixelData();
        // Four bytes a pixel, red first; the bound keeps i + 3 inside the buffer.
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            // Greys cannot pass: equal channels are never both above 180 and below 80.
            if (pixels[i] > 180 && pixels[i + 1] > 120 && pixels[i + 2] < 80) ++yellow;
        }
        EXPECT_GT(yellow, 10);
    }
}

}  // namespace
}  // namespace quillet
