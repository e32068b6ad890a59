// Chart: bar charts over dates, drawn by our own view (no chart library). A BarMark stands at a
// date with its calendar unit and spans that unit, less a small gap; the x axis has marks at a
// stride of a calendar component, each with a grid line and a label in the user's locale; the y
// axis has automatic marks from 0 in steps of 1, 2 or 5 × 10^k, at most six. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "platform/appkit/ns_color.h"
#include "platform/swiftui/declarative_views.h"

namespace quillet {

enum class ChartCalendarUnit { day, weekOfYear, month };

struct BarMark {
    // x: .value(label, date, unit); y: .value(label, value).
    std::string xLabel;
    Date x;
    ChartCalendarUnit unit = ChartCalendarUnit::day;
    std::string yLabel;
    std::int64_t y = 0;
    // The bar's fill; none: the accent colour.
    std::optional<NSColor> foregroundStyle;
};

// The x axis: marks every `count` units of `component`, labelled with an ICU skeleton of the
// user's locale ("MMMd": abbreviated month and day, "MMMy": abbreviated month and year).
struct ChartXAxis {
    ChartCalendarUnit strideBy = ChartCalendarUnit::day;
    int count = 1;
    std::string labelSkeleton = "MMMd";
    bool gridLines = true;
};

struct ChartContent {
    std::vector<BarMark> marks;
    std::optional<ChartXAxis> xAxis;
};

// Takes the size it is offered.
AnyView Chart(std::vector<BarMark> marks, std::optional<ChartXAxis> xAxis = std::nullopt);

// What a chart shows for a size: its bars, its axis marks and their labels, in the chart's
// flipped coordinates (y grows down).
struct ChartLayout {
    struct Bar {
        Date date;
        std::int64_t value = 0;
        CGRect rect;
        NSColor color = NSColor::clearColor();
    };
    struct Tick {
        CGFloat position = 0;  // x of an x mark, y of a y mark
        std::string label;
        CGRect labelRect;
    };
    CGRect plot;
    std::vector<Bar> bars;
    std::vector<Tick> xTicks;
    std::vector<Tick> yTicks;
    // The dates of the x marks and the values of the y marks.
    std::vector<Date> xTickDates;
    std::vector<std::int64_t> yTickValues;

    static ChartLayout make(const ChartContent& content, CGSize size);
};

// The y marks for values up to `maximum`: 0, then steps of 1, 2 or 5 × 10^k, as few as reach
// it and at most six.
std::vector<std::int64_t> automaticChartTicks(std::int64_t maximum);

}  // namespace quillet
