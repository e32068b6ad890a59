// TimeZone: ICU's default zone, which ICU takes from TZ or /etc/localtime. A simulated system
// sets that default; resetSystemTimeZone reads the host's zone again (after TZ changed).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/date.h"

namespace quillet {

inline constexpr const char NSSystemTimeZoneDidChangeNotification[] = "NSSystemTimeZoneDidChangeNotification";

class TimeZone {
public:
    static TimeZone current();
    // Makes ICU's default the host's zone as it is now.
    static void resetSystemTimeZone();
    // Notices that the host's zone changed since the last call (TZ, or what /etc/localtime
    // points at): then resets the zone, posts NSSystemTimeZoneDidChangeNotification on the
    // default centre and answers true. The first call only takes note; a zone set for the
    // simulated machine stays until the host's changes. Any thread; cheap enough for every
    // wall-clock event the program handles.
    static bool followHostZoneChange();

    // Such as "Europe/Berlin".
    const std::string& identifier() const { return identifier_; }
    // The offset from GMT at `date`, daylight saving included; 0 for an unknown zone.
    std::int64_t secondsFromGMT(Date date) const;

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace quillet
