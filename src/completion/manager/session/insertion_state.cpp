#include "completion/manager/session/insertion_state.h"

namespace quillet {

void InsertionState::dropPendingEdits() {
    pendingEdits_.clear();
    pendingEditsStale_ = false;
    keysInFlight_.reset();
}

}  // namespace quillet
