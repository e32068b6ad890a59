// A point in time as the platform's Date: seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <compare>

namespace quillet {

struct Date {
    double timeIntervalSince1970 = 0;

    // Seconds from 1970 to the platform's reference date, 2001-01-01 00:00:00 UTC.
    static constexpr double timeIntervalBetween1970AndReferenceDate = 978307200.0;

    // The wall clock of the installed runtime (the manual runtime's in tests).
    static Date now();

    // The platform's distant past and future: 0001-01-01 00:00:00 UTC in its Julian reckoning of
    // such early years (0000-12-30 proleptic Gregorian), and 4001-01-01 00:00:00 UTC.
    static constexpr Date distantPast() { return Date{-62135769600.0}; }
    static constexpr Date distantFuture() { return Date{64092211200.0}; }

    static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) {
        return Date{seconds + timeIntervalBetween1970AndReferenceDate};
    }
    constexpr double timeIntervalSinceReferenceDate() const {
        return timeIntervalSince1970 - timeIntervalBetween1970AndReferenceDate;
    }
    constexpr double timeIntervalSince(Date other) const { return timeIntervalSince1970 - other.timeIntervalSince1970; }
    constexpr Date addingTimeInterval(double seconds) const { return Date{timeIntervalSince1970 + seconds}; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace quillet
