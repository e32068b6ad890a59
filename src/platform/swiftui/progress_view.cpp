/*
 * Wraps NSProgressIndicator as a representable: makeNSView sets once what stays the same, and
 * updateNSView applies value, total and size at each update.
 */
#include "platform/swiftui/progress_view.h"

#include <algorithm>
#include <memory>

#include "platform/appkit/ns_progress_indicator.h"
#include "platform/swiftui/hosted_views.h"
#include "platform/swiftui/ns_view_representable.h"

namespace quillet {

namespace {

struct ProgressBar {
    using NSViewType = NSProgressIndicator;
    double value;
    double total;
    ControlSize size;

    std::shared_ptr<NSProgressIndicator> makeNSView(NSViewRepresentableContext<NoCoordinator>&) const {
        auto bar = std::make_shared<NSProgressIndicator>();
        bar->setStyle(NSProgressIndicator::Style::bar);
        bar->setIndeterminate(false);
        bar->setMinValue(0);
        return bar;
    }

    void updateNSView(NSProgressIndicator& bar, NSViewRepresentableContext<NoCoordinator>&) const {
        // A total of zero or less counts as 1, which also keeps the upper bound above the lower
        // one, as std::clamp requires. With value 1.7 and total 1 the bar shows 1, and with value
        // 0.5 and total 0 it shows 0.5.
        const double top = total > 0 ? total : 1.0;
        bar.setControlSize(nsControlSize(size));
        bar.setMaxValue(top);
        bar.setDoubleValue(std::clamp(value, 0.0, top));
        bar.setNeedsDisplay(true);
    }
};

}  // namespace

AnyView ProgressView(double value, double total, ControlSize size) {
    return NSViewRepresentable(ProgressBar{value, total, size});
}

}  // namespace quillet
