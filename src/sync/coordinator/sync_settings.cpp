/*
 * Builds the set of preference observers the sync reads and turns raw stored numbers into usable
 * ones. The process-wide set is made by the same factory that serves any other store, and the
 * readers clean values on the way out, leaving the store untouched.
 */
#include "sync/coordinator/sync_settings.h"

#include <algorithm>
#include <cmath>

#include "sync/sync_preference_keys.h"

namespace quillet {

namespace {

// Replaces only NaN and the infinities; zero and negatives pass through, so -5 with fallback 600
// stays -5.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

SyncSettings SyncSettings::shared() {
    // Initialised once, even under concurrent first calls; the copies returned share the same
    // observers through their shared pointers.
    static const SyncSettings settings = over(MainAppPreferences::sharedInstance());
    return settings;
}

SyncSettings SyncSettings::over(PreferencesHolder& preferences) {
    using Keys = SyncPreferenceKeys;
    SyncSettings made;
    made.syncEnabled = PreferenceObserver<bool>::create(preferences, Keys::syncEnabled, false);
    made.syncScreenText = PreferenceObserver<bool>::create(preferences, Keys::syncScreenText, true);
    made.pollInterval = PreferenceObserver<double>::create(preferences, Keys::pollInterval, kDefaultPollInterval);
    made.uploadDebounce = PreferenceObserver<double>::create(preferences, Keys::uploadDebounce, kDefaultUploadDebounce);
    made.lastSeenBuild = PreferenceObserver<std::int64_t>::create(preferences, Keys::lastSeenBuild, 0);
    made.stuckNoticesEnabled = PreferenceObserver<bool>::create(preferences, Keys::stuckNoticesEnabled, false);
    made.errorPauseGracePeriod =
        PreferenceObserver<double>::create(preferences, Keys::errorPauseGracePeriod, kDefaultErrorPauseGracePeriod);
    return made;
}

Duration SyncSettings::pollPeriod() const {
    // Read on each call, so nothing is cached here: 30 gives 60 s, 900 stays 900 s, and infinity
    // gives 60 s.
    const double seconds = pollInterval->value();
    // NaN fails every comparison, so it takes the minimum too.
    const double bounded = std::isfinite(seconds) && seconds > kMinimumPollInterval ? seconds : kMinimumPollInterval;
    return fromSeconds(bounded);
}

double SyncSettings::uploadDebounceSeconds() const { return finiteOr(uploadDebounce->value(), kDefaultUploadDebounce); }

double SyncSettings::errorPauseGraceSeconds() const {
    return finiteOr(errorPauseGracePeriod->value(), kDefaultErrorPauseGracePeriod);
}

}  // namespace quillet
