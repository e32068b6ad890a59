// Model: one loaded GGUF language model with its optional LoRA adapter and the per-model
// caches (vocabulary tables, tokenization cache). Shared by reference between everything that
// works with it; the library model is freed when the last reference goes.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/locked.h"
#include "models/model_description.h"
#include "runtime/tokenization_cache.h"
#include "runtime/vocabulary_cache.h"

struct llama_model;
struct llama_adapter_lora;
struct llama_vocab;

namespace quillet {

class Model {
    struct Private {};

public:
    // Loads the model's file and, when the model names one, its adapter from the adapter folder
    // of the model's identifier. None when either cannot be loaded; nothing of the library is
    // left behind then. Synchronous; may take seconds. Both callers pass 999 GPU layers.
    static std::shared_ptr<Model> load(const ModelSpec& modelInfo, int gpuLayers = 999);
    // The vocabulary of a file alone, no weights: for tests and benchmarks over the vocabulary
    // files the library ships. The normal load refuses such a file.
    static std::shared_ptr<Model> loadVocabularyOnly(const std::filesystem::path& path);

    Model(Private, std::filesystem::path modelPath, ModelSpec modelInfo, llama_model* model);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const std::filesystem::path& modelPath() const { return modelPath_; }
    const ModelSpec& modelSpec() const { return modelSpec_; }
    llama_model* model() const { return model_; }
    llama_adapter_lora* adapter() const { return adapter_; }
    const llama_vocab* vocab() const;

    Locked<VocabularyCache>& vocabularyCache() { return vocabularyCache_; }
    // The token bytes table, built under the cache's lock on first use. A built table never
    // changes or moves, so later calls read it without the lock.
    const TokenBytesTable& tokenBytesTable();
    TC& tokenizationCache() { return tokenizationCache_; }

    // Called with "adapter" or "model" just before each of the two free calls of a teardown.
    using FreeObserver = std::function<void(std::string_view)>;
    static FreeObserver setFreeObserverForTesting(FreeObserver observer);

private:
    std::filesystem::path modelPath_;
    ModelSpec modelSpec_;
    llama_model* model_;
    llama_adapter_lora* adapter_ = nullptr;
    Locked<VocabularyCache> vocabularyCache_;
    std::atomic<const TokenBytesTable*> tokenBytesTable_{nullptr};
    TC tokenizationCache_;
};

}  // namespace quillet
