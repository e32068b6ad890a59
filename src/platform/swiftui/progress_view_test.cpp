/*
 * Hosts progress bars and reads the native indicator back to check its fraction, size and
 * identity. The first test changes a shared fraction between passes on one host, and the second
 * compares two bars with different totals.
 */
#include "platform/swiftui/progress_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/appkit/ns_progress_indicator.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

class ProgressViewTest : public sim::SimTest {};

struct Downloading {
    // Shared with the test, which changes the number between passes without building a new root.
    std::shared_ptr<double> fraction;
    AnyView body(ViewContext&) const {
        return HStack(VerticalAlignment::center, 0, {Spacer(), ProgressView(*fraction, 1.0, ControlSize::small)});
    }
};

// For hosts with exactly one representable. A wrong count is reported but does not stop here: with
// none, at(0) throws, and a view of another type makes the cast throw.
NSProgressIndicator& barOf(NSHostingView& host) {
    const auto found = ViewInspector(host).findAll("Representable");
    EXPECT_EQ(found.size(), 1u);
    return dynamic_cast<NSProgressIndicator&>(*found.at(0)->view);
}

TEST_F(ProgressViewTest, TheBarFollowsItsValueKeepsItsViewAndFillsTheWidthItIsGiven) {
    auto fraction = std::make_shared<double>(0.25);
    auto host = std::make_shared<NSHostingView>(AnyView(Downloading{fraction}));
    host->setFrame(CGRect(0, 0, 300, 40));
    host->update();
    // Stays valid only while the host keeps this view, which the address comparison in the loop
    // confirms after each pass.
    NSProgressIndicator& bar = barOf(*host);
    EXPECT_FALSE(bar.isIndeterminate());
    EXPECT_EQ(bar.style(), NSProgressIndicator::Style::bar);
    EXPECT_EQ(bar.controlSize(), NSControl::ControlSize::small);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
    // The spacer beside it is flexible too, so the bar gets only a part of the 300 points.
    EXPECT_GT(bar.frame().width(), 100) << "a bar is flexible";
    EXPECT_EQ(bar.frame().height(), bar.intrinsicContentSize().height);

    // Values out of range show at the nearer end; the same view is refreshed each time.
    const std::vector<std::pair<double, double>> cases{{0.5, 0.5}, {1.7, 1.0}, {-0.2, 0.0}, {1.0, 1.0}};
    // Covers a value inside the range, one beyond each end and the upper end itself, all on the
    // same bar.
    for (const auto& [value, shown] : cases) {
        *fraction = value;
        host->update();
        EXPECT_EQ(&barOf(*host), &bar);
        EXPECT_DOUBLE_EQ(bar.fraction(), shown) << value;
    }
}

TEST_F(ProgressViewTest, ATotalOtherThanOneScalesAndAnEmptyTotalCountsAsOne) {
    auto host = std::make_shared<NSHostingView>(
        VStack(HorizontalAlignment::leading, 4, {ProgressView(30, 120), ProgressView(0.5, 0)}));
    host->setFrame(CGRect(0, 0, 200, 60));
    host->update();
    const auto bars = ViewInspector(*host).findAll("Representable");
    ASSERT_EQ(bars.size(), 2u);
    // 30 of 120 is a quarter.
    EXPECT_DOUBLE_EQ(dynamic_cast<NSProgressIndicator&>(*bars[0]->view).fraction(), 0.25);
    // The total of 0 is replaced by 1, so 0.5 is half.
    EXPECT_DOUBLE_EQ(dynamic_cast<NSProgressIndicator&>(*bars[1]->view).fraction(), 0.5);
    EXPECT_EQ(dynamic_cast<NSProgressIndicator&>(*bars[1]->view).controlSize(), NSControl::ControlSize::regular);
}

}  // namespace
}  // namespace quillet
