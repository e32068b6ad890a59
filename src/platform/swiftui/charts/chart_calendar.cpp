#include "platform/swiftui/charts/chart_calendar.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/system/locale.h"

namespace quillet {

namespace {

icu::Locale userLocale() { return icu::Locale(Locale::current().identifier().c_str()); }

std::unique_ptr<icu::Calendar> calendarAt(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createDefault(), userLocale(), status));
    if (U_FAILURE(status) || !calendar) return nullptr;
    calendar->setTime(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

UCalendarDateFields field(ChartCalendarUnit unit) {
    switch (unit) {
        case ChartCalendarUnit::day:
            return UCAL_DATE;
        case ChartCalendarUnit::weekOfYear:
            return UCAL_WEEK_OF_YEAR;
        case ChartCalendarUnit::month:
            break;
    }
    return UCAL_MONTH;
}

}  // namespace

std::optional<Date> ChartCalendar::startOf(ChartCalendarUnit unit, Date date) {
    auto calendar = calendarAt(date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (unit == ChartCalendarUnit::weekOfYear) {
        const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
        const int back = (weekday - int(calendar->getFirstDayOfWeek(status)) + 7) % 7;
        calendar->add(UCAL_DATE, -back, status);
    } else if (unit == ChartCalendarUnit::month) {
        calendar->set(UCAL_DATE, 1);
    }
    // Midnight, or the first moment after a clock change that skips it.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{start / 1000.0};
}

std::optional<Date> ChartCalendar::adding(ChartCalendarUnit unit, int count, Date date) {
    auto calendar = calendarAt(date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(field(unit), count, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{moved / 1000.0};
}

std::string ChartCalendar::format(Date date, const std::string& skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = userLocale();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    format.format(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quillet
