/*
 * Answers a chart's calendar questions through ICU: where a unit begins, which date lies some
 * units away and how a date reads in the user's locale. Every call reads the locale and the time
 * zone again and compares them with a per-thread cache, so a change of either takes effect at the
 * next call without a notification. Date arithmetic runs on a private clone of the cached
 * calendar, already set to the date in question. An ICU failure comes back as an empty optional
 * or, from formatting, as an empty string.
 */
#include "platform/swiftui/charts/chart_calendar.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/system/locale.h"

namespace quillet {

namespace {

std::string zoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

// One calendar per thread, made again when the locale or the zone changed: making one costs
// far more than the arithmetic a chart asks of it.
std::unique_ptr<icu::Calendar> calendarAt(Date date) {
    struct Cached {
        std::string locale, zone;
        std::unique_ptr<icu::Calendar> calendar;
    };
    thread_local Cached cached;
    const std::string locale = Locale::current().identifier();
    const std::string zone = zoneID();
    UErrorCode status = U_ZERO_ERROR;
    if (!cached.calendar || cached.locale != locale || cached.zone != zone) {
        cached.calendar.reset(
            icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status) || !cached.calendar) {
            // A failed attempt leaves the cache empty, so the next call tries again instead of
            // using a half-made entry.
            cached.calendar.reset();
            return nullptr;
        }
        cached.locale = locale;
        cached.zone = zone;
    }
    // Callers set fields and add to what they get, so they receive a clone they own and the cached
    // calendar stays as it was made.
    std::unique_ptr<icu::Calendar> calendar(cached.calendar->clone());
    if (!calendar) return nullptr;
    // ICU counts milliseconds since 1970 and Date counts seconds, hence the factor here and the
    // division on the way back.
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
        // Days back to the locale's first weekday, 0 to 6. ICU numbers Sunday 1, so with weeks
        // starting on Monday (2) a Sunday gives (1 - 2 + 7) % 7 = 6. Without the + 7 the remainder
        // could be negative.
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
    // ICU resolves the fields set above into a moment only now, so their errors show in the status
    // here.
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{start / 1000.0};
}

std::optional<Date> ChartCalendar::adding(ChartCalendarUnit unit, int count, Date date) {
    auto calendar = calendarAt(date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Keeps the clock time across a clock change, so a day may last 23 or 25 hours, and pins the
    // day to the month's length: a month after January 31 is the last day of February.
    calendar->add(field(unit), count, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{moved / 1000.0};
}

std::string ChartCalendar::format(Date date, const std::string& skeleton) {
    // The pattern generator is slow to make: one format per locale and skeleton, kept.
    struct Cached {
        std::string locale, skeleton;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    thread_local std::vector<Cached> cache;
    const std::string locale = Locale::current().identifier();
    icu::SimpleDateFormat* format = nullptr;
    for (auto& c : cache)
        if (c.locale == locale && c.skeleton == skeleton) format = c.format.get();
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale(locale.c_str());
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_FAILURE(status) || !generator) return {};
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        if (U_FAILURE(status)) return {};
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
        if (U_FAILURE(status)) return {};
        format = made.get();
        cache.push_back({locale, skeleton, std::move(made)});
    }
    // The zone is not part of the cache key, so it is set on each call; the format takes ownership
    // of the object.
    format->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quillet
