#include "history/history_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "history/history_preference_keys.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using Keys = HistoryPreferenceKeys;

class ScreenshotSettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        MainAppPreferences::sharedInstance().removeValue(Keys::screenshotFormat);
        MainAppPreferences::sharedInstance().removeValue(Keys::storeScreenshotImages);
        HistorySettings::screenshotFormat().reload();
        HistorySettings::storeScreenshotImages().reload();
    }
    ManualRuntime runtime;
};

TEST_F(ScreenshotSettingsTest, DefaultsAreHeicAndNoStoredImages) {
    EXPECT_EQ(HistorySettings::screenshotFormat().value(), ScreenshotFormat::heic);
    EXPECT_FALSE(HistorySettings::storeScreenshotImages().value());
}

TEST_F(ScreenshotSettingsTest, OnlyTheExactRawTextsReadAsAFormat) {
    auto& format = HistorySettings::screenshotFormat();
    const auto& store = format.preferences();
    struct Case {
        const char* stored;
        ScreenshotFormat expected;
    };
    for (const Case& c : {Case{"png", ScreenshotFormat::png}, Case{"heic", ScreenshotFormat::heic},
                          Case{"PNG", ScreenshotFormat::heic}, Case{"HEIC", ScreenshotFormat::heic},
                          Case{"", ScreenshotFormat::heic}, Case{"jpeg", ScreenshotFormat::heic}}) {
        store.setValue(std::string(c.stored), Keys::screenshotFormat);
        format.reload();
        EXPECT_EQ(format.value(), c.expected) << c.stored;
    }
    // A number is not a raw text.
    store.setValue(std::int64_t{1}, Keys::screenshotFormat);
    format.reload();
    EXPECT_EQ(format.value(), ScreenshotFormat::heic);
    EXPECT_FALSE(format.isExplicitlySet());
}

TEST_F(ScreenshotSettingsTest, StoringImagesFollowsTheStore) {
    auto& store = HistorySettings::storeScreenshotImages();
    store.preferences().setValue(true, Keys::storeScreenshotImages);
    store.reload();
    EXPECT_TRUE(store.value());
    EXPECT_EQ(fileExtension(ScreenshotFormat::png), "png");
    EXPECT_EQ(fileExtension(ScreenshotFormat::heic), "heic");
}

// A weight override that is no finite number (a hand-edited settings file) counts as none:
// the strength's own weight applies, and the other overrides are read the same way.
TEST(PersonalizationOverridesTest, ANonFiniteOverrideCountsAsNone) {
    ManualRuntime runtime;
    auto& preferences = MainAppPreferences::sharedInstance();
    preferences.setValue(PersonalizationStrength(PersonalizationStrength::standard).rawValue(),
                         Keys::personalizationStrength);
    for (const double weight : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}) {
        preferences.setValue(weight, Keys::baseScaleOverride);
        preferences.setValue(weight, Keys::marginOverride);
        EXPECT_FALSE(HistorySettings::baseScaleOverride()) << weight;
        EXPECT_FALSE(HistorySettings::marginOverride()) << weight;
        const auto parameters = HistorySettings::activeAdjustmentParameters(true);
        ASSERT_TRUE(parameters) << weight;
        EXPECT_FLOAT_EQ(parameters->baseScale, 0.06f) << weight;
        EXPECT_FLOAT_EQ(parameters->margin, 2.0f) << weight;
    }
    preferences.setValue(0.5, Keys::baseScaleOverride);
    EXPECT_EQ(HistorySettings::baseScaleOverride(), 0.5);
    for (auto key : {Keys::personalizationStrength, Keys::baseScaleOverride, Keys::marginOverride})
        preferences.removeValue(key);
}

}  // namespace
}  // namespace quillet
