// ChartView: the layer-backed view a host materialises for a Chart. It lays the chart out for
// its bounds (ChartLayout) and draws the grid, the bars and the labels. Main thread only.
#pragma once

#include "platform/appkit/ns_view.h"
#include "platform/swiftui/charts/chart.h"

namespace quillet {

class ChartView : public NSView {
public:
    ChartView();
    bool isFlipped() const override { return true; }
    void setContent(ChartContent content);
    const ChartContent& content() const { return content_; }
    // The layout for the current bounds.
    const ChartLayout& chartLayout() const;
    void draw(const CGRect& dirtyRect) override;
    NSView* hitTest(CGPoint) override { return nullptr; }

private:
    ChartContent content_;
    mutable std::optional<ChartLayout> layout_;
    mutable CGSize laidOutFor_{};
};

}  // namespace quillet
