// The handle of one observer registration, shared by reference: when the last reference goes
// away, from whichever thread, the registration ends.
#pragma once

#include "foundation/observer_list.h"

namespace quillet {

using PreferenceObserverToken = ObserverToken;

}  // namespace quillet
