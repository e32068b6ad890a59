// CompletionManagerActor: the completion manager's global actor, one serial executor for
// the process; work switched onto it runs one piece at a time, in the order it arrives.
#pragma once

#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

class CompletionManagerActor {
public:
    CompletionManagerActor() = delete;

    // Made on first use.
    static SerialExecutor& shared();
};

// Asserts (in builds with assertions) that the caller runs on the actor.
#define QUILLET_DCHECK_ON_MANAGER_ACTOR() QUILLET_DCHECK_ON_EXECUTOR(::quillet::CompletionManagerActor::shared())

}  // namespace quillet
