/*
 * Connects the text code to the stored preferences by installing three functions that each read an
 * observer. The observers are made on first use and then kept, so installing reads no preference.
 */
#include "preferences/text_preferences.h"

#include <string>
#include <vector>

#include "foundation/text/english_spelling_variants.h"
#include "foundation/text/text_settings.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"

namespace quillet {

// Stands ahead of the observer functions, as a specialisation must be declared before a use that
// would instantiate the general template.
template <>
struct UserDefaultsRawRepresentable<BESM::Value> {
    static constexpr auto rawValues = BESM::rawValues;
};

namespace {

PreferenceObserver<BESM::Value>& spellingVariantMode() {
    static auto observer = PreferenceObserver<BESM::Value>::create(MainAppPreferences::sharedInstance(),
                                                                   PreferenceKeys::spellingVariantMode, BESM::auto_);
    return *observer;
}

PreferenceObserver<bool>& smartQuotesEnabled() {
    // Smart quotes count as on while nothing is stored.
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(PreferenceKeys::smartQuotesEnabled, true);
    return *observer;
}

OptionalPreferenceObserver<std::vector<std::string>>& quoteDelimitersOverride() {
    static auto observer = OptionalPreferenceObserver<std::vector<std::string>>::create(
        MainAppPreferences::sharedInstance(), PreferenceKeys::quoteDelimitersOverride);
    return *observer;
}

}  // namespace

void installTextPreferences() {
    TextSettings settings;
    // The closures capture nothing and read the value on each call, so a changed preference needs
    // no second install.
    settings.spellingVariantMode = [] { return BESM(spellingVariantMode().value()); };
    settings.smartQuotesEnabled = [] { return smartQuotesEnabled().value(); };
    settings.quoteDelimitersOverride = [] { return quoteDelimitersOverride().value(); };
    TextSettings::install(std::move(settings));
}

}  // namespace quillet
