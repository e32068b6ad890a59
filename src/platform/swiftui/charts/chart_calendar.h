// The user's calendar as the charts use it: their locale's calendar and first weekday in the
// current time zone, read afresh at each call (both may change while the program runs).
#pragma once

#include <optional>
#include <string>

#include "foundation/date.h"
#include "platform/swiftui/charts/chart.h"

namespace quillet {

struct ChartCalendar {
    // The first moment of the day, week or month that holds the date; none when the calendar
    // gives none.
    static std::optional<Date> startOf(ChartCalendarUnit unit, Date date);
    // `count` units later (earlier when negative), by the field without wrapping.
    static std::optional<Date> adding(ChartCalendarUnit unit, int count, Date date);
    // The date in the user's locale by an ICU skeleton ("MMMd", "MMMy").
    static std::string format(Date date, const std::string& skeleton);
};

}  // namespace quillet
