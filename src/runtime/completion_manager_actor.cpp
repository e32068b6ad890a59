/*
 * Holds one function-local static executor, so that concurrent first calls still construct just
 * one.
 */
#include "runtime/completion_manager_actor.h"

#include <string>

#include "platform/system/bundle.h"

namespace quillet {

SerialExecutor& CompletionManagerActor::shared() {
    static SerialExecutor executor(std::string(kBundleIdentifier) + ".CompletionManagerActor");
    return executor;
}

}  // namespace quillet
