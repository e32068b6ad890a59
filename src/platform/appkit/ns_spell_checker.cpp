#include "platform/appkit/ns_spell_checker.h"

#include "platform/system/user_defaults.h"

namespace quillet {

bool NSSpellChecker::isAutomaticInlinePredictionEnabled() {
    return UserDefaults::global().boolForKey("NSAutomaticInlinePredictionEnabled").value_or(true);
}

}  // namespace quillet
