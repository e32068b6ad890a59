// The generation executor: the one serial executor on which every call into a completion
// manager's GenerationManager runs (prompt loads, generation, sequence extension, probes). One
// per completion manager, kept for its lifetime; it has no state of its own.
#pragma once

#include <string>

#include "platform/concurrency/executor.h"

namespace quillet {

class GenerationExecutor {
public:
    explicit GenerationExecutor(std::string label = "GenerationExecutor") : executor_(std::move(label)) {}

    SerialExecutor& executor() { return executor_; }
    bool isCurrent() const { return executor_.isCurrent(); }

    // Whether prompt building emits chunk maps: the chunk-regrouping setting.
    static bool chunkMapEnabled();

private:
    SerialExecutor executor_;
};

}  // namespace quillet
