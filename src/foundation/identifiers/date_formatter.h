// A date formatter in the platform's manner (ICU underneath): a fixed pattern, or date and
// time styles, in the current locale (or a given one) and the current time zone.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/date.h"

namespace quillet {

class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    explicit DateFormatter(const std::string& dateFormat);
    DateFormatter(Style dateStyle, Style timeStyle);
    // In a fixed locale, such as "en_US_POSIX" for texts that must read the same everywhere.
    DateFormatter(Style dateStyle, Style timeStyle, const std::string& localeIdentifier);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The time zone is read afresh on every call.
    std::string string(Date date) const;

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
};

}  // namespace quillet
