/*
 * Turns bar marks into rectangles and paints them. ChartLayout::make measures everything in a
 * fixed order: the y marks first, because the width of their labels decides how much room the plot
 * has, then the bars by time, then the x marks. ChartView keeps the last layout until its content
 * or its size changes, so drawing and outside readers of chartLayout() work from the same
 * rectangles. Chart itself only wraps the marks and the axis in a node for the host.
 */
#include "platform/swiftui/charts/chart_view.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/swiftui/charts/chart_calendar.h"
#include "platform/swiftui/view_node.h"
#include "platform/system/locale.h"

namespace quillet {

namespace {

constexpr CGFloat kLabelFontSize = 10;
constexpr CGFloat kLabelGap = 4;
// The share of a unit's width left empty between bars.
constexpr CGFloat kBarGapShare = 0.12;

// Both the measuring and the drawing go through here, so a change of font moves the label
// rectangles along with the text.
NSAttributedString labelText(const std::string& text) {
    return NSAttributedString(text,
                              {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(kLabelFontSize)},
                               {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()}});
}

std::string number(std::int64_t value) {
    // One formatter per locale, kept for the thread.
    thread_local std::string locale;
    thread_local std::unique_ptr<icu::NumberFormat> format;
    const std::string current = Locale::current().identifier();
    if (!format || locale != current) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createInstance(icu::Locale(current.c_str()), status));
        // With no formatter the number is written in plain digits, and the next call tries to make
        // one again.
        if (U_FAILURE(status)) format.reset();
        locale = current;
    }
    if (!format) return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// The marks end at the first multiple of the step that reaches the maximum. For 11, steps of 1 and
// 2 would take eleven and six, so the step is 5 and the marks are 0, 5, 10, 15. A maximum of 0 or
// less gives the single mark 0.
std::vector<std::int64_t> automaticChartTicks(std::int64_t maximum) {
    if (maximum <= 0) return {0};
    // The least step of 1, 2 or 5 × 10^k that reaches the maximum in five steps.
    std::int64_t step = 1;
    for (std::int64_t magnitude = 1;; magnitude *= 10) {
        bool found = false;
        for (const std::int64_t m : {1, 2, 5}) {
            // Compared by division, since the product could overflow before any test saw it.
            if (magnitude > std::numeric_limits<std::int64_t>::max() / m) break;
            step = m * magnitude;
            // Division rounded up: 11 in steps of 5 is 2, plus 1 for the remainder. Adding step -
            // 1 first could overflow near the top of the range.
            if (maximum / step + (maximum % step != 0) <= 5) {
                found = true;
                break;
            }
        }
        if (found || magnitude > std::numeric_limits<std::int64_t>::max() / 10) break;
    }
    std::vector<std::int64_t> ticks;
    for (std::int64_t v = 0;; v += step) {
        ticks.push_back(v);
        // The second condition stops before v += step could overflow, even if the maximum has not
        // been reached.
        if (v >= maximum || v > std::numeric_limits<std::int64_t>::max() - step) break;
    }
    return ticks;
}

ChartLayout ChartLayout::make(const ChartContent& content, CGSize size) {
    ChartLayout out;
    std::int64_t maximum = 0;
    for (const auto& m : content.marks) maximum = std::max(maximum, m.y);
    out.yTickValues = automaticChartTicks(maximum);
    CGFloat labelWidth = 0;
    std::vector<std::string> yLabels;
    for (const auto v : out.yTickValues) {
        yLabels.push_back(number(v));
        labelWidth = std::max(labelWidth, std::ceil(labelText(yLabels.back()).size().width));
    }
    // The plot begins half a label down because the top y label is centred on its upper edge, and
    // it leaves a line and a gap below for the x labels. A size too small for this gives a plot of
    // zero extent, never a negative one.
    const CGFloat labelHeight = std::ceil(labelText("0").size().height);
    // The y labels stand on the trailing side, the x labels below.
    out.plot = CGRect(0, labelHeight / 2, std::max<CGFloat>(size.width - labelWidth - kLabelGap, 0),
                      std::max<CGFloat>(size.height - labelHeight / 2 - labelHeight - kLabelGap, 0));
    const CGFloat top = CGFloat(out.yTickValues.back());
    // Maps a value to a y that grows down. In a plot 280 high with a top mark of 80, the value 70
    // lies 245 above the baseline. When the only mark is 0, the test avoids dividing by it.
    const auto yAt = [&](std::int64_t v) {
        return top <= 0 ? out.plot.maxY() : out.plot.maxY() - out.plot.height() * CGFloat(v) / top;
    };
    for (std::size_t i = 0; i < out.yTickValues.size(); ++i) {
        const CGFloat y = std::round(yAt(out.yTickValues[i]));
        const CGSize s = labelText(yLabels[i]).size();
        out.yTicks.push_back(
            Tick{y, yLabels[i], CGRect(out.plot.maxX() + kLabelGap, y - s.height / 2, s.width, s.height)});
    }
    // Without marks there is no time domain, so an empty chart keeps just its y axis.
    if (content.marks.empty()) return out;

    // The x domain: from the start of the first bar's unit to the end of the last one's.
    double first = std::numeric_limits<double>::infinity(), last = -first;
    struct Span {
        double start, end;
    };
    // Runs parallel to the marks. The domain must be complete before any x can be computed, so the
    // spans are gathered in a pass of their own.
    std::vector<Span> spans;
    for (const auto& m : content.marks) {
        // If the calendar gives no answer, the bar starts at its own date, and a missing end
        // becomes 24 hours later whatever the unit, so the bar still has a place.
        const Date start = ChartCalendar::startOf(m.unit, m.x).value_or(m.x);
        const Date end = ChartCalendar::adding(m.unit, 1, start).value_or(start.addingTimeInterval(86400));
        spans.push_back({start.timeIntervalSince1970, end.timeIntervalSince1970});
        first = std::min(first, spans.back().start);
        last = std::max(last, spans.back().end);
    }
    // At least one second, so that xAt never divides by zero.
    const double length = std::max(last - first, 1.0);
    const auto xAt = [&](double t) { return out.plot.minX() + out.plot.width() * CGFloat((t - first) / length); };
    for (std::size_t i = 0; i < content.marks.size(); ++i) {
        const auto& m = content.marks[i];
        const CGFloat x0 = xAt(spans[i].start), x1 = xAt(spans[i].end);
        // The gap is split between both sides: a unit 100 points wide gives a bar of 88 that
        // starts 6 in. In very narrow units the bar still keeps one point.
        const CGFloat gap = std::max<CGFloat>((x1 - x0) * kBarGapShare, 1);
        const CGFloat y = yAt(m.y);
        out.bars.push_back(Bar{m.x, m.y,
                               CGRect(x0 + gap / 2, y, std::max<CGFloat>(x1 - x0 - gap, 1), out.plot.maxY() - y),
                               m.foregroundStyle.value_or(NSColor::controlAccentColor())});
    }
    if (!content.xAxis) return out;
    const ChartXAxis& axis = *content.xAxis;
    const int count = std::max(axis.count, 1);
    std::optional<Date> tick = ChartCalendar::startOf(axis.strideBy, Date{first});
    // The end of the domain is excluded. The step limit counts skipped marks too and bounds the
    // work for a long domain with a short stride.
    for (int guard = 0; tick && tick->timeIntervalSince1970 < last && guard < 10000; ++guard) {
        // The stride's unit can begin before the first bar. Monthly marks under daily bars from
        // February 11 start at February 1, which is passed over, and March 1 is the first one
        // shown.
        if (tick->timeIntervalSince1970 >= first) {
            const CGFloat x = std::round(xAt(tick->timeIntervalSince1970));
            const std::string label = ChartCalendar::format(*tick, axis.labelSkeleton);
            const CGSize s = labelText(label).size();
            out.xTickDates.push_back(*tick);
            out.xTicks.push_back(Tick{x, label, CGRect(x + 2, out.plot.maxY() + kLabelGap, s.width, s.height)});
        }
        // Stepping by the calendar, not by seconds, keeps marks on unit starts across clock
        // changes and months of unequal length.
        tick = ChartCalendar::adding(axis.strideBy, count, *tick);
    }
    return out;
}

ChartView::ChartView() { setWantsLayer(true); }

void ChartView::setContent(ChartContent content) {
    content_ = std::move(content);
    // chartLayout() compares only sizes and would not notice new marks, so the old layout has to
    // be dropped here.
    layout_.reset();
    setNeedsDisplay(true);
}

// The reference points into the cache; a call after a change of size or content replaces what it
// refers to.
const ChartLayout& ChartView::chartLayout() const {
    const CGSize size = bounds().size;
    if (!layout_ || laidOutFor_ != size) {
        layout_ = ChartLayout::make(content_, size);
        laidOutFor_ = size;
    }
    return *layout_;
}

// Paints the whole chart whatever the dirty rectangle, from back to front: grid lines, bars over
// them, then the labels.
void ChartView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const ChartLayout& layout = chartLayout();
    const NSColor grid = *NSColor::system("separator");
    context.setFillColor(grid.cgColor());
    for (const auto& t : layout.yTicks) context.fill(CGRect(layout.plot.minX(), t.position, layout.plot.width(), 1));
    if (content_.xAxis && content_.xAxis->gridLines) {
        for (const auto& t : layout.xTicks) {
            context.fill(CGRect(t.position, layout.plot.minY(), 1, layout.plot.height()));
        }
    }
    for (const auto& bar : layout.bars) {
        context.setFillColor(bar.color.cgColor());
        context.fill(bar.rect);
    }
    for (const auto& t : layout.yTicks) labelText(t.label).draw(t.labelRect.origin);
    for (const auto& t : layout.xTicks) labelText(t.label).draw(t.labelRect.origin);
}

// The content sits behind a shared pointer to const, so copies of the node share one list of marks
// and cannot alter it.
AnyView Chart(std::vector<BarMark> marks, std::optional<ChartXAxis> xAxis) {
    return AnyView(makeNode(
        "Chart", ChartNode{std::make_shared<const ChartContent>(ChartContent{std::move(marks), std::move(xAxis)})}));
}

}  // namespace quillet
