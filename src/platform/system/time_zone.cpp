/*
 * Answers through ICU which zone is current and how far it is from GMT, and keeps ICU's default in
 * step with the host. followHostZoneChange compares a text that describes the host's setting with
 * the last one seen, and on a difference resets the zone before it tells the listeners.
 */
#include "platform/system/time_zone.h"

#include <time.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/locked.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

namespace {

// What the C library reads the host's zone from: TZ when set, else the file /etc/localtime
// (a link to the zone's file, or a copy whose change time moves).
std::string hostZoneSignature() {
    // With TZ unset, a link to /usr/share/zoneinfo/Europe/Berlin gives
    // "|/usr/share/zoneinfo/Europe/Berlin"; a plain file gives its change time instead.
    std::string signature;
    if (const char* tz = std::getenv("TZ")) signature = std::string("TZ=") + tz;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
    signature += "|";
    if (!error) {
        signature += target.string();
    } else if (const auto written = std::filesystem::last_write_time("/etc/localtime", error); !error) {
        signature += std::to_string(written.time_since_epoch().count());
    }
    return signature;
}

}  // namespace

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

bool TimeZone::followHostZoneChange() {
    static Locked<std::optional<std::string>> lastSeen;
    const std::string now = hostZoneSignature();
    // Compare and store are one locked step, so of several threads that meet one change a single
    // one resets and posts.
    const bool changed = lastSeen.withLock([&](std::optional<std::string>& seen) {
        const bool differs = seen && *seen != now;
        seen = now;
        return differs;
    });
    if (!changed) return false;
    resetSystemTimeZone();
    NSNotificationCenter::defaultCenter().post(NSSystemTimeZoneDidChangeNotification);
    return true;
}

std::int64_t TimeZone::secondsFromGMT(Date date) const {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier_)));
    if (*zone == icu::TimeZone::getUnknown()) return 0;
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts in milliseconds, and false says that the date is GMT, not local time. Berlin in
    // summer gives 3600000 + 3600000, so 7200 seconds.
    zone->getOffset(date.timeIntervalSince1970 * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace quillet
