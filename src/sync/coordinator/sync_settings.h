// The sync's seven settings as observers, and the bounds their values are read within. The
// process's observers live over the shared store; each simulated machine of a test has its own
// over a store of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/concurrency/clock.h"
#include "preferences/preference_observer.h"

namespace quillet {

struct SyncSettings {
    std::shared_ptr<PreferenceObserver<bool>> syncEnabled;
    std::shared_ptr<PreferenceObserver<bool>> syncScreenText;
    std::shared_ptr<PreferenceObserver<double>> pollInterval;
    std::shared_ptr<PreferenceObserver<double>> uploadDebounce;
    std::shared_ptr<PreferenceObserver<std::int64_t>> lastSeenBuild;
    std::shared_ptr<PreferenceObserver<bool>> stuckNoticesEnabled;
    std::shared_ptr<PreferenceObserver<double>> errorPauseGracePeriod;

    static constexpr double kDefaultPollInterval = 900;
    static constexpr double kMinimumPollInterval = 60;
    static constexpr double kDefaultUploadDebounce = 600;
    static constexpr double kDefaultErrorPauseGracePeriod = 3'600;

    // The process's observers over the shared store, each made on first use.
    static SyncSettings shared();
    // New observers over the store.
    static SyncSettings over(PreferencesHolder& preferences);

    // At least 60 s; a value that is not a finite number gives 60 s, as the timer takes no
    // infinite period.
    Duration pollPeriod() const;
    // The stored value when finite, else the default: a NaN would reach the queries as NULL.
    double uploadDebounceSeconds() const;
    double errorPauseGraceSeconds() const;
};

}  // namespace quillet
