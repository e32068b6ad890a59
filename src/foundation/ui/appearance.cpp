/*
 * Looks up the suggestion text's opacity in the main app preferences, falling back to one half.
 */
#include "foundation/ui/appearance.h"

#include "foundation/ui/appearance_preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet {

double Appearance::opacity::completionText() {
    // The static keeps the first value read, so a preference changed later takes effect only in a
    // new process.
    static const double value = MainAppPreferences::sharedInstance()
                                    .storedValue<double>(AppearancePreferenceKeys::completionTextOpacity)
                                    .value_or(0.5);
    return value;
}

}  // namespace quillet
