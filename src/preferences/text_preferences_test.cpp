/*
 * Checks that the text settings follow the shared preference store once installTextPreferences has
 * run. It reads the defaults, stores a value under each key, and then stores a string that names
 * no mode. The manual runtime is run after each group of writes, before the settings are read
 * again.
 */
#include "preferences/text_preferences.h"

#include <gtest/gtest.h>

#include "foundation/installed.h"
#include "foundation/text/text_settings.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

TEST(TextPreferencesTest, TheTextSettingsFollowTheStoredPreferences) {
    ManualRuntime runtime;
    auto& store = MainAppPreferences::sharedInstance();
    const ScopedInstall settingsScope(&TextSettings::install, TextSettings{});
    installTextPreferences();
    // Taken once, before the writes, so the later expectations also show that the same settings
    // object answers with the new values and need not be fetched again.
    auto settings = TextSettings::current();

    EXPECT_EQ(settings->spellingVariantMode(), BESM::auto_);
    EXPECT_TRUE(settings->smartQuotesEnabled());
    EXPECT_FALSE(settings->quoteDelimitersOverride());

    store.setValue(std::string("canadian"), PreferenceKeys::spellingVariantMode);
    store.setValue(false, PreferenceKeys::smartQuotesEnabled);
    store.setValue(std::vector<std::string>{"«", "»", "‹", "›"}, PreferenceKeys::quoteDelimitersOverride);
    runtime.runUntilIdle();
    EXPECT_EQ(settings->spellingVariantMode(), BESM::canadian);
    EXPECT_FALSE(settings->smartQuotesEnabled());
    EXPECT_EQ(settings->quoteDelimitersOverride(), (std::vector<std::string>{"«", "»", "‹", "›"}));

    // A raw value that is no mode counts as unset.
    store.setValue(std::string("martian"), PreferenceKeys::spellingVariantMode);
    runtime.runUntilIdle();
    EXPECT_EQ(settings->spellingVariantMode(), BESM::auto_);

    // The store is the shared instance and outlives this test, so the keys written above are
    // removed to keep later tests in the process on the defaults.
    store.removeValue(PreferenceKeys::spellingVariantMode);
    store.removeValue(PreferenceKeys::smartQuotesEnabled);
    store.removeValue(PreferenceKeys::quoteDelimitersOverride);
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet
