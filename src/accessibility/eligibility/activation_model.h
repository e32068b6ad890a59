// The completion manager's model as the forced activation reaches it: the tokenizer the
// prefill prefix is cut with (whose break-token set the activation warms up) and the prefill of
// the key-value cache on the manager's generation executor. The manager's generation manager
// serves it; tests install a stand-in source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/concurrency/task.h"
#include "prompt/prompt_chunk.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

class MonitoredCompletionManager;

class ActivationModel {
public:
    virtual ~ActivationModel() = default;

    virtual std::shared_ptr<TokenizerProtocol> tokenizer() = 0;
    // Loads the tokens into the key-value cache on the manager's generation executor and
    // comes back to the caller's; throws on cancellation and on a failed load.
    virtual Task<void> prefill(std::vector<std::int32_t> tokens, std::optional<std::vector<PCH>> chunkMap) = 0;

    // Where the activation takes the model from.
    class Source {
    public:
        virtual ~Source() = default;
        // Whether the manager holds a generation manager already.
        virtual bool isLoaded(MonitoredCompletionManager& manager) = 0;
        // The manager's generation manager, built now when there is none yet; none without a
        // model. On CompletionManagerActor.
        virtual std::shared_ptr<ActivationModel> model(const std::shared_ptr<MonitoredCompletionManager>& manager) = 0;
    };

    // The manager's own, unless a test installed another.
    static std::shared_ptr<Source> source();
    // None goes back to the manager's own.
    static void setSourceForTesting(std::shared_ptr<Source> source);
};

}  // namespace quillet
