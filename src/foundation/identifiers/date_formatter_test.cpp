#include "foundation/identifiers/date_formatter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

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

}  // namespace
}  // namespace quillet
