// The field session of a manager, for tests that set a session's state by hand: the one a
// start made, or a bare one made here when the test started none. The product reaches the
// session through activeSession() only, which makes none.
#pragma once

#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session.h"

namespace quillet {

// A bare session in place of the manager's, as the full start makes one before it fills it: for
// fixtures that set the field up by hand and drive the session's work without a start.
inline FieldSession& startBareSession(CompletionManager& manager) { return manager.fieldSession.emplace(); }

inline FieldSession& sessionOf(CompletionManager& manager) {
    if (!manager.fieldSession) manager.fieldSession.emplace();
    return *manager.fieldSession;
}

// A const manager between sessions reads a fresh session's state.
inline const FieldSession& sessionOf(const CompletionManager& manager) {
    static const FieldSession none;
    return manager.fieldSession ? *manager.fieldSession : none;
}

}  // namespace quillet
