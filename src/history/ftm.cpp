#include "history/ftm.h"

#include "storage/user_input_record.h"

namespace quillet {

PreferenceObserver<bool>& FTM::fingerprintMatchingEnabled() { return UserInputRecord::fingerprintMatchingEnabled(); }

}  // namespace quillet
