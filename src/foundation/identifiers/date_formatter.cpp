/*
 * Formats and parses dates through ICU, with a format built once per object and used under its
 * mutex. A pattern constructor that fails leaves the format null, after which string() gives an
 * empty text and date() gives none. The time zone is set anew on each call, while the locale stays
 * the one from construction. SharedDateFormatters holds one object per purpose, made on first use.
 */
#include "foundation/identifiers/date_formatter.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace quillet {

namespace {

// The weekday and the full date, in the locale's words.
constexpr const char* kPromptDateFormat = "EEEE, MMMM d, yyyy";

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::none:
            return icu::DateFormat::kNone;
        case DateFormatter::Style::shortStyle:
            return icu::DateFormat::kShort;
        case DateFormatter::Style::mediumStyle:
            return icu::DateFormat::kMedium;
        case DateFormatter::Style::longStyle:
            return icu::DateFormat::kLong;
        case DateFormatter::Style::fullStyle:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(const std::string& dateFormat) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(dateFormat), status);
    if (U_SUCCESS(status)) impl_->format = std::move(format);
}

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle) : impl_(std::make_unique<Impl>()) {
    impl_->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle)));
}

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle, const std::string& localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    impl_->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle),
                                                                icu::Locale(localeIdentifier.c_str())));
}

DateFormatter::DateFormatter(const std::string& dateFormat, const std::string& localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    const icu::Locale locale(localeIdentifier.c_str());
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(dateFormat), locale, status);
    if (U_FAILURE(status)) return;
    // Set explicitly, because a locale may bring another calendar: under th_TH the year 2025 would
    // be written 2568. The format takes ownership of the calendar.
    auto calendar = std::make_unique<icu::GregorianCalendar>(locale, status);
    if (U_FAILURE(status)) return;
    format->adoptCalendar(calendar.release());
    impl_->format = std::move(format);
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::string(Date date) const {
    // Although const, the call changes the ICU object by setting its zone, so two threads must not
    // use the same formatter at once.
    std::lock_guard lock(mutex_);
    if (!impl_->format) return {};
    // The simulator and the user may change the zone at any time; follow it.
    impl_->format->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    impl_->format->format(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    std::lock_guard lock(mutex_);
    if (!impl_->format) return std::nullopt;
    impl_->format->adoptTimeZone(icu::TimeZone::createDefault());
    // Strict parsing refuses a day such as 2025-02-30 instead of rolling it over to 2 March.
    impl_->format->setLenient(false);
    // The length is passed along, since a string_view need not end in a null.
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    icu::ParsePosition position(0);
    const UDate parsed = impl_->format->parse(source, position);
    // A prefix that parses is not enough: "2025-01-06x" names no day.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length() || !std::isfinite(parsed)) {
        return std::nullopt;
    }
    // ICU also reads other digits and field widths; a key is only the text this writes.
    icu::UnicodeString written;
    // Writes the result back in the same zone and compares: "2025-1-6", even if it parses, is
    // written "2025-01-06" by the day-key format and so refused.
    impl_->format->format(parsed, written);
    if (written != source) return std::nullopt;
    return Date{parsed / 1000.0};
}

const DateFormatter& SharedDateFormatters::date() {
    static const DateFormatter formatter(kPromptDateFormat);
    return formatter;
}

const DateFormatter& SharedDateFormatters::time() {
    // No date style, so only the time is written, in the short form of the default locale.
    static const DateFormatter formatter(DateFormatter::Style::none, DateFormatter::Style::shortStyle);
    return formatter;
}

const DateFormatter& SharedDateFormatters::dayKey() {
    // The fixed locale keeps the digits and the layout independent of the user's settings, so the
    // same day gives the same key under any of them.
    static const DateFormatter formatter("yyyy-MM-dd", "en_US_POSIX");
    return formatter;
}

const DateFormatter& SharedDateFormatters::fileStamp() {
    // Without colons and with the largest unit first, so stamps sort by local time as text:
    // 2025-01-06-093005 is 09:30:05.
    static const DateFormatter formatter("yyyy-MM-dd-HHmmss", "en_US_POSIX");
    return formatter;
}

}  // namespace quillet
