// Whole calendar days in the current time zone, by the Gregorian calendar whatever the user's
// region: the day arithmetic that goes with SharedDateFormatters::dayKey().
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/date.h"

namespace quillet {

struct CalendarDays {
    // The first moment of the day that holds `date` (midnight, or the first moment after a
    // clock change that skips it).
    static Date startOfDay(Date date);
    // The same time of day `days` days later (earlier when negative); none when the calendar
    // gives no such date.
    static std::optional<Date> adding(std::int64_t days, Date date);
};

}  // namespace quillet
