/*
 * Writes and reads ISO 8601 timestamps, with the same option bits deciding in both directions
 * which parts and separators occur. Writing shifts the moment by the formatter's fixed offset,
 * cuts it to milliseconds and splits it into calendar fields. Reading consumes the text from the
 * front, gives none at the first part that does not fit, and subtracts the offset at the end. Both
 * leave the formatter unchanged, so the instances at the end can be shared.
 */
#include "foundation/json/iso8601_date_formatter.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quillet {

namespace {

// Compares with the whole mask, so an option made of several bits counts only when all of them are
// set.
bool has(unsigned options, unsigned bit) { return (options & bit) == bit; }

// Reads exactly `count` decimal digits.
bool readDigits(std::string_view& text, int count, int& out) {
    if (text.size() < static_cast<std::size_t>(count)) return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        char c = text[static_cast<std::size_t>(i)];
        // Signs and spaces are refused too, so a field is never negative. With at most four digits
        // per call, the value cannot overflow.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Only a complete match changes `out` and `text`; after a failure both are as before.
    out = value;
    text.remove_prefix(static_cast<std::size_t>(count));
    return true;
}

// Consumes the character only when it matches, so it also serves to test for an optional one.
bool readChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::string ISO8601DateFormatter::string(Date date) const {
    using namespace std::chrono;
    // Whole milliseconds, truncated as the platform does: 12:00:00.9996 is 12:00:00.999, never
    // the next second. The product is taken in doubles first, so a time read from three
    // digits (…00.123, held as …00.12299999) writes back as the same digits.
    const double local = date.timeIntervalSince1970 + secondsFromGMT_;
    // Rounds down, not towards zero, so that times before 1970 are cut in the same direction:
    // -0.0005 s becomes -1 ms, not 0.
    const auto totalMs = static_cast<std::int64_t>(std::floor(local * 1000.0));
    std::int64_t seconds = totalMs / 1000;
    std::int64_t ms = totalMs % 1000;
    // Division rounds towards zero and can leave a negative remainder: -1 ms gives 0 s and -1 ms,
    // corrected here to -1 s and 999 ms.
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    // Also rounds down: second -1 falls on 1969-12-31, and the time of day stays positive at
    // 23:59:59.
    const sys_days day = floor<days>(sys_seconds{std::chrono::seconds{seconds}});
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> tod{sys_seconds{std::chrono::seconds{seconds}} - day};

    std::string out;
    char buf[64];
    const bool dash = has(options_, withDashSeparatorInDate);
    const bool colon = has(options_, withColonSeparatorInTime);
    if (has(options_, withFullDate)) {
        std::snprintf(buf, sizeof buf, dash ? "%04d-%02u-%02u" : "%04d%02u%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        out += buf;
    }
    if (has(options_, withTime)) {
        if (!out.empty()) out += has(options_, withSpaceBetweenDateAndTime) ? ' ' : 'T';
        std::snprintf(buf, sizeof buf, colon ? "%02d:%02d:%02d" : "%02d%02d%02d", static_cast<int>(tod.hours().count()),
                      static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
        out += buf;
        if (has(options_, withFractionalSeconds)) {
            std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms));
            out += buf;
        }
    }
    if (has(options_, withTimeZone)) {
        if (secondsFromGMT_ == 0) {
            out += 'Z';
        } else {
            // The sign is written separately, since an offset of -1800 has 0 hours and would
            // otherwise lose it: "-00:30" with the colon. 19800 gives 330 minutes, so "+05:30".
            const int offset = std::abs(secondsFromGMT_) / 60;
            std::snprintf(buf, sizeof buf, has(options_, withColonSeparatorInTimeZone) ? "%c%02d:%02d" : "%c%02d%02d",
                          secondsFromGMT_ < 0 ? '-' : '+', offset / 60, offset % 60);
            out += buf;
        }
    }
    return out;
}

std::optional<Date> ISO8601DateFormatter::date(std::string_view text) const {
    using namespace std::chrono;
    const bool dash = has(options_, withDashSeparatorInDate);
    const bool colon = has(options_, withColonSeparatorInTime);
    // Parts the options leave out keep these values: a date alone means midnight, a time alone
    // means 1970-01-01.
    int y = 1970, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    double fraction = 0;

    if (has(options_, withFullDate)) {
        // The fixed widths are what divides a text without separators: "20250304" is read as 2025,
        // 03, 04.
        if (!readDigits(text, 4, y)) return std::nullopt;
        if (dash && !readChar(text, '-')) return std::nullopt;
        if (!readDigits(text, 2, mo)) return std::nullopt;
        if (dash && !readChar(text, '-')) return std::nullopt;
        if (!readDigits(text, 2, d)) return std::nullopt;
    }
    if (has(options_, withTime)) {
        if (has(options_, withFullDate) && !readChar(text, has(options_, withSpaceBetweenDateAndTime) ? ' ' : 'T')) {
            return std::nullopt;
        }
        if (!readDigits(text, 2, h)) return std::nullopt;
        if (colon && !readChar(text, ':')) return std::nullopt;
        if (!readDigits(text, 2, mi)) return std::nullopt;
        if (colon && !readChar(text, ':')) return std::nullopt;
        if (!readDigits(text, 2, s)) return std::nullopt;
        if (has(options_, withFractionalSeconds)) {
            if (!readChar(text, '.')) return std::nullopt;
            // Digits past the ninth are read and ignored: nanoseconds are plenty.
            std::int64_t numerator = 0, denominator = 1;
            std::size_t digits = 0;
            while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
                // ".25" gives 25/100. Without the cap, a long run of digits would overflow the
                // 64-bit numerator.
                if (digits < 9) {
                    numerator = numerator * 10 + (text.front() - '0');
                    denominator *= 10;
                }
                text.remove_prefix(1);
                ++digits;
            }
            if (digits == 0) return std::nullopt;
            fraction = static_cast<double>(numerator) / static_cast<double>(denominator);
        }
    }
    int offsetSeconds = 0;
    if (has(options_, withTimeZone)) {
        if (readChar(text, 'Z')) {
            offsetSeconds = 0;
        } else {
            if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
            const int sign = text.front() == '-' ? -1 : 1;
            text.remove_prefix(1);
            int oh = 0, om = 0;
            if (!readDigits(text, 2, oh)) return std::nullopt;
            if (!text.empty()) {
                // The result is ignored because the colon is optional here, whatever the options
                // say: "+05", "+0530" and "+05:30" are all read, while "+05:" fails on the missing
                // minutes.
                readChar(text, ':');
                if (!readDigits(text, 2, om)) return std::nullopt;
            }
            if (oh > 23 || om > 59) return std::nullopt;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        }
    } else {
        // With no zone in the text, its fields are taken as local time at the formatter's own
        // offset.
        offsetSeconds = secondsFromGMT_;
    }
    // Anything left over makes the whole text invalid, such as a fraction when the options do not
    // ask for one.
    if (!text.empty()) return std::nullopt;

    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The digits alone allow 2025-02-30, which ok() refuses. Hour 24 and a leap second's 60 are
    // refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const auto daysSince1970 = sys_days{ymd}.time_since_epoch().count();
    // 2025-03-04T12:34:56+01:00 is day 20151, so 1741046400 + 45296 - 3600 = 1741088096. The day
    // count becomes a double first because the product can exceed an int.
    const double seconds = static_cast<double>(daysSince1970) * 86400.0 + h * 3600 + mi * 60 + s - offsetSeconds;
    return Date{seconds + fraction};
}

// Requires a fraction when reading, while the plain formatter below refuses one, so a caller that
// may meet both forms has to try both.
const ISO8601DateFormatter& iso8601FractionalFormatter() {
    static const ISO8601DateFormatter formatter(ISO8601DateFormatter::withInternetDateTime |
                                                ISO8601DateFormatter::withFractionalSeconds);
    return formatter;
}

const ISO8601DateFormatter& iso8601PlainFormatter() {
    static const ISO8601DateFormatter formatter(ISO8601DateFormatter::withInternetDateTime);
    return formatter;
}

// Built with the class's default options and offset, so changing those defaults changes the dates
// handled here.
const ISO8601DateFormatter& jsonDateFormatter() {
    static const ISO8601DateFormatter formatter;
    return formatter;
}

}  // namespace quillet
