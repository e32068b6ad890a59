// A date formatter in the platform's manner (ICU underneath): a fixed pattern, or date and
// time styles, in the current locale (or a given one) and the current time zone; it also reads
// its texts back.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"

namespace quillet {

class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    explicit DateFormatter(const std::string& dateFormat);
    DateFormatter(Style dateStyle, Style timeStyle);
    // In a fixed locale, such as "en_US_POSIX" for texts that must read the same everywhere.
    DateFormatter(Style dateStyle, Style timeStyle, const std::string& localeIdentifier);
    // A fixed pattern in a fixed locale and the Gregorian calendar, whatever the user's region,
    // calendar and digits: for texts stored or compared as keys ("en_US_POSIX").
    DateFormatter(const std::string& dateFormat, const std::string& localeIdentifier);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The time zone is read afresh on every call.
    std::string string(Date date) const;
    // The moment the whole text names, in the current zone; fields the pattern lacks are at
    // their start, so a day pattern gives the start of that day. None unless the text is one
    // this formatter writes (other digits or field widths do not parse).
    std::optional<Date> date(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    mutable std::mutex mutex_;
};

// The two halves of the prompt's date-and-time sentence, shared and built on first use: a
// fixed date pattern, and no date with the short time style.
struct SharedDateFormatters {
    static const DateFormatter& date();
    static const DateFormatter& time();
    // The day keys of the statistics and the telemetry: "yyyy-MM-dd" in en_US_POSIX with the
    // Gregorian calendar, in the current zone. The one formatter that writes and reads them.
    static const DateFormatter& dayKey();
    // The stamps in the names of files set aside: "yyyy-MM-dd-HHmmss", fixed like dayKey().
    static const DateFormatter& fileStamp();
};

}  // namespace quillet
