// A completion manager over a loaded model, set up as the benchmarks of the cycle's pieces need
// it: the prompt coordinator for the model's tokenizer, switched on, and optionally a field's
// context. The caller builds the generation manager on the runtime it drives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "models/model_description.h"
#include "prompt/prompt_coordinator.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/engine_bench_support.h"

namespace quillet::bench {

inline std::shared_ptr<CompletionManager> makeBenchManager(std::shared_ptr<Model> model, std::int64_t completionLength,
                                                           std::optional<std::string> bundleIdentifier) {
    ModelSpec modelInfo;
    modelInfo.identifier = benchModelPath().stem().string();
    auto manager = std::make_shared<CompletionManager>(modelInfo, completionLength);
    manager->model = model;
    Tokenizer tokenizer(model);
    manager->promptCoordinator = std::make_shared<PromptCoordinator>(
        CompletionManager::makePromptCoordinator(tokenizer, std::nullopt, std::nullopt, {}));
    manager->active = true;
    if (bundleIdentifier) {
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = std::move(*bundleIdentifier);
        manager->context.withLock([&](auto& held) { held = fieldContext; });
    }
    return manager;
}

}  // namespace quillet::bench
