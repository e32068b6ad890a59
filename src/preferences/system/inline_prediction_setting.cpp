#include "preferences/system/inline_prediction_setting.h"

#include "platform/system/user_defaults.h"

namespace quillet {

bool InlinePredictionSetting::disableSystemInlinePrediction() {
    UserDefaults& global = UserDefaults::global();
    // The defaults hand a problem to their own handler, which logs it.
    const auto problem = global.setObject(false, key);
    global.synchronize();
    return !problem;
}

}  // namespace quillet
