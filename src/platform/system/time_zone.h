// TimeZone: ICU's default zone, which ICU takes from TZ or /etc/localtime. A simulated system
// sets that default; resetSystemTimeZone reads the host's zone again (after TZ changed).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/date.h"

namespace quillet {

class TimeZone {
public:
    static TimeZone current();
    // Makes ICU's default the host's zone as it is now.
    static void resetSystemTimeZone();

    // Such as "Europe/Berlin".
    const std::string& identifier() const { return identifier_; }
    // The offset from GMT at `date`, daylight saving included; 0 for an unknown zone.
    std::int64_t secondsFromGMT(Date date) const;

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace quillet
