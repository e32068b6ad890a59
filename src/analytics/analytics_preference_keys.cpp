/*
 * Makes the opt-out observer once, with false as its default, and shares it.
 */
#include "analytics/analytics_preference_keys.h"

namespace quillet {

PreferenceObserver<bool>& AnalyticsPreferenceKeys::analyticsDisabledObserver() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(analyticsDisabled, false);
    return *observer;
}

}  // namespace quillet
