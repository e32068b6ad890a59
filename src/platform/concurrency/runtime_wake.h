// The end of a simulated sleep (ManualRuntime::simulateSleep), for whoever turns it into the
// platform's wake notification. The threaded runtime never sleeps, so nothing is announced there.
#pragma once

#include <functional>

#include "foundation/observer_list.h"

namespace quillet {

// Called on the driver thread at the wake, before what fell due during the sleep runs.
[[nodiscard]] ObserverToken addRuntimeWakeObserver(std::function<void()> observer);
void notifyRuntimeWake();

}  // namespace quillet
