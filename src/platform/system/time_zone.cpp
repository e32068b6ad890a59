#include "platform/system/time_zone.h"

#include <time.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillet {

TimeZone TimeZone::current() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string identifier;
    id.toUTF8String(identifier);
    return TimeZone(std::move(identifier));
}

void TimeZone::resetSystemTimeZone() {
    ::tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
}

std::int64_t TimeZone::secondsFromGMT(Date date) const {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier_)));
    if (*zone == icu::TimeZone::getUnknown()) return 0;
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(date.timeIntervalSince1970 * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace quillet
