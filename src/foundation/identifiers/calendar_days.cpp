/*
 * Does day arithmetic with a fresh ICU calendar for each call, set to the given moment in the
 * default time zone. Dates are in seconds and ICU counts milliseconds, hence the factor 1000 both
 * ways. When ICU fails, startOfDay returns its argument and adding returns none.
 */
#include "foundation/identifiers/calendar_days.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <limits>
#include <memory>

namespace quillet {

namespace {

// Made for each call: the zone may change while the program runs, and ICU calendars are not
// shared between threads.
std::unique_ptr<icu::GregorianCalendar> calendarAt(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setTime(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

}  // namespace

Date CalendarDays::startOfDay(Date date) {
    auto calendar = calendarAt(date);
    if (!calendar) return date;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const int32_t month = calendar->get(UCAL_MONTH, status);
    const int32_t day = calendar->get(UCAL_DATE, status);
    // The fields are read before this, because clear() wipes them all; the time fields then stay
    // unset and count as zero. The extended year needs no era, which is wiped too.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month);
    calendar->set(UCAL_DATE, day);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return date;
    return Date{start / 1000.0};
}

std::optional<Date> CalendarDays::adding(std::int64_t days, Date date) {
    // ICU's add takes an int32_t; a count outside its range would be changed by the cast below.
    if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max()) return std::nullopt;
    auto calendar = calendarAt(date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Moves the date field, not a number of 24-hour steps, so the local time of day survives a
    // clock change.
    calendar->add(UCAL_DATE, static_cast<int32_t>(days), status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{moved / 1000.0};
}

}  // namespace quillet
