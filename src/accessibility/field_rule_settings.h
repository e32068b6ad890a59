// The settings of the monitor's field questions: the five size thresholds, read once per
// process, and the two switches, observed.
#pragma once

#include <cstdint>

#include "preferences/preference_observer.h"

namespace quillet {

class PreferencesHolder;

struct SizeThresholds {
    std::int64_t minimumCharacters = 3;
    std::int64_t longTextCharacters = 30;
    double minimumHeight = 32.0;          // points
    double minimumLowFieldWidth = 300.0;  // points, for a field lower than minimumHeight
    double minimumArea = 6400.0;          // square points

    // Each from its key, the default where the key holds no value of the right type.
    static SizeThresholds read(const PreferencesHolder& preferences);
    // Read from the main store at the first call; a change counts from the next launch.
    static const SizeThresholds& current();
};

// A code editor's text areas count as editor fields (default off).
PreferenceObserver<bool>& textAreaEditorRuleSetting();
// A debug entry for each field that passes the size thresholds (default off).
PreferenceObserver<bool>& sizeThresholdsDebugLoggingSetting();

}  // namespace quillet
