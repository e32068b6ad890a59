#include "accessibility/eligibility/activation_model.h"

#include <utility>

#include "accessibility/eligibility/monitored_completion_manager.h"
#include "foundation/locked.h"
#include "generation/generation_executor.h"
#include "generation/generation_manager.h"

namespace quillet {

namespace {

// The manager's generation manager: its tokenizer, and the prefill on the manager's executor.
class GenerationManagerModel final : public ActivationModel {
public:
    GenerationManagerModel(std::weak_ptr<MonitoredCompletionManager> manager,
                           std::shared_ptr<GenerationManager> generation)
        : manager_(std::move(manager)), generation_(std::move(generation)) {}

    std::shared_ptr<TokenizerProtocol> tokenizer() override {
        return std::shared_ptr<TokenizerProtocol>(generation_, &generation_->tokenizer);
    }

    Task<void> prefill(std::vector<std::int32_t> tokens, std::optional<std::vector<PCH>> chunkMap) override {
        const std::shared_ptr<MonitoredCompletionManager> manager = manager_.lock();
        if (!manager) co_return;
        const std::shared_ptr<GenerationExecutor> executor = manager->prefetchGenerationExecutor();
        co_await on(executor->executor());
        manager->prefillPrompt(*generation_, tokens, chunkMap);
    }

private:
    std::weak_ptr<MonitoredCompletionManager> manager_;
    std::shared_ptr<GenerationManager> generation_;
};

class ManagerSource final : public ActivationModel::Source {
public:
    bool isLoaded(MonitoredCompletionManager& manager) override { return manager.hasGenerationManager(); }
    std::shared_ptr<ActivationModel> model(const std::shared_ptr<MonitoredCompletionManager>& manager) override {
        std::shared_ptr<GenerationManager> generation = manager->generationManager();
        if (!generation) return nullptr;
        return std::make_shared<GenerationManagerModel>(manager, std::move(generation));
    }
};

Locked<std::shared_ptr<ActivationModel::Source>>& installed() {
    static Locked<std::shared_ptr<ActivationModel::Source>> source;
    return source;
}

}  // namespace

std::shared_ptr<ActivationModel::Source> ActivationModel::source() {
    if (std::shared_ptr<Source> source = installed().value()) return source;
    static const std::shared_ptr<Source> manager = std::make_shared<ManagerSource>();
    return manager;
}

void ActivationModel::setSourceForTesting(std::shared_ptr<Source> source) {
    installed().withLock([&](auto& held) { held = std::move(source); });
}

}  // namespace quillet
