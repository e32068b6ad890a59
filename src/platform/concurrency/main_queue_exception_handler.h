// What the main queue does with an exception that escapes one of its jobs. Without a
// handler the exception leaves the job runner, as it always did: the process ends (a
// manual runtime's drain throws it to the test). The application installs a handler that
// reports the exception and lets the loop go on with the next job.
#pragma once

#include <exception>
#include <functional>

#include "platform/concurrency/job.h"

namespace quillet {

// Called on the main queue, inside the failed job's extent. It may rethrow what it does
// not take; that leaves the runner as without a handler.
using MainQueueExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs the process-wide handler (empty: none) and returns the one it replaces.
MainQueueExceptionHandler setMainQueueExceptionHandler(MainQueueExceptionHandler handler);

namespace detail {
// Runs one job of a main queue under the installed handler.
void runMainQueueJob(Job& job);
}  // namespace detail

}  // namespace quillet
