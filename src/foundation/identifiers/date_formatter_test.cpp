#include "foundation/identifiers/date_formatter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/identifiers/calendar_days.h"

namespace quillet {
namespace {

// The formatters read ICU's default locale and zone, as the simulator sets them.
class PromptFormatters : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        savedLocale_ = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        savedZone_.reset(icu::TimeZone::createDefault());
        setZone("UTC");
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
        icu::TimeZone::setDefault(*savedZone_);
    }
    static void setZone(const char* id) { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id)); }

private:
    icu::Locale savedLocale_;
    std::unique_ptr<icu::TimeZone> savedZone_;
};

// 2025-03-04 15:45:10 UTC, a Tuesday.
constexpr Date kAfternoon{1741103110};

TEST_F(PromptFormatters, WriteTheDateAndTheShortTime) {
    EXPECT_EQ(SharedDateFormatters::date().string(kAfternoon), "Tuesday, March 4, 2025");
    EXPECT_EQ(SharedDateFormatters::time().string(kAfternoon), "3:45\u202FPM");
    EXPECT_EQ(&SharedDateFormatters::date(), &SharedDateFormatters::date());
}

TEST_F(PromptFormatters, FollowTheCurrentTimeZone) {
    setZone("Asia/Tokyo");  // UTC+9: already Wednesday
    EXPECT_EQ(SharedDateFormatters::date().string(kAfternoon), "Wednesday, March 5, 2025");
    EXPECT_EQ(SharedDateFormatters::time().string(kAfternoon), "12:45\u202FAM");
}

TEST_F(PromptFormatters, AFixedLocaleIgnoresTheCurrentOneButNotTheZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const DateFormatter medium(DateFormatter::Style::mediumStyle, DateFormatter::Style::none, "en_US_POSIX");
    EXPECT_EQ(medium.string(kAfternoon), "Mar 4, 2025");
    setZone("Asia/Tokyo");
    EXPECT_EQ(medium.string(kAfternoon), "Mar 5, 2025");
}

// Keys that are stored and compared must not follow the user's region: a Buddhist-calendar or an
// Arabic-digit locale would write other texts for the same day.
TEST_F(PromptFormatters, DayKeysReadTheSameUnderEveryLocale) {
    for (const char* locale : {"en_US", "th_TH", "ar_EG", "ja_JP@calendar=japanese", "fa_IR", "de_DE"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        EXPECT_EQ(SharedDateFormatters::dayKey().string(kAfternoon), "2025-03-04") << locale;
        EXPECT_EQ(SharedDateFormatters::dayKey().date("2025-03-04"), Date{1741046400}) << locale;
        // Made under that locale, as the shared one may first be.
        const DateFormatter fresh("yyyy-MM-dd", "en_US_POSIX");
        EXPECT_EQ(fresh.string(kAfternoon), "2025-03-04") << locale;
    }
    // The calendar is Gregorian even where the fixed locale names another.
    EXPECT_EQ(DateFormatter("yyyy", "th_TH@calendar=buddhist").string(kAfternoon), "2025");
}

TEST_F(PromptFormatters, ADayKeyParsesToTheStartOfItsDayInTheCurrentZone) {
    const auto& keys = SharedDateFormatters::dayKey();
    setZone("Asia/Tokyo");
    EXPECT_EQ(keys.string(kAfternoon), "2025-03-05");
    EXPECT_EQ(keys.date("2025-03-05"), Date{1741100400});  // 2025-03-04 15:00 UTC
    for (const std::string text : {"", "2025-03", "2025-03-05x", "2025-03-05 ", "05.03.2025", "2025-13-01",
                                   "2025-02-30", "2025-3-5", "\u0662\u0660\u0662\u0665-\u0660\u0663-\u0660\u0665"}) {
        EXPECT_EQ(keys.date(text), std::nullopt) << text;
    }
}

TEST_F(PromptFormatters, CalendarDaysFollowTheZoneAndItsClockChanges) {
    setZone("Europe/Berlin");
    // 2025-03-30, when Berlin moves from UTC+1 to UTC+2 at 02:00.
    const Date afternoon{1743343200};                                  // 16:00 local
    EXPECT_EQ(CalendarDays::startOfDay(afternoon), Date{1743289200});  // 00:00 UTC+1
    EXPECT_EQ(CalendarDays::adding(-1, afternoon), Date{1743343200 - 23 * 3600});
    EXPECT_EQ(CalendarDays::adding(1, afternoon), Date{1743343200 + 86400});
    EXPECT_EQ(CalendarDays::adding(0, afternoon), afternoon);
    EXPECT_EQ(CalendarDays::adding(std::int64_t{1} << 40, afternoon), std::nullopt);
    // Sao Paulo skipped midnight on 2018-11-04: that day began at 01:00.
    setZone("America/Sao_Paulo");
    EXPECT_EQ(CalendarDays::startOfDay(Date{1541350800}), Date{1541300400});  // 15:00 local, 01:00 local
    // The user's calendar does not count.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist"), status);
    setZone("UTC");
    EXPECT_EQ(CalendarDays::startOfDay(kAfternoon), Date{1741046400});
}

}  // namespace
}  // namespace quillet
