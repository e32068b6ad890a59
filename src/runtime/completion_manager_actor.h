// CompletionManagerActor: the completion manager's global actor, one serial executor for
// the process; work switched onto it runs one piece at a time, in the order it arrives.
#pragma once

#include "platform/concurrency/executor.h"

namespace quillet {

class CompletionManagerActor {
public:
    CompletionManagerActor() = delete;

    // Made on first use.
    static SerialExecutor& shared();
};

}  // namespace quillet
