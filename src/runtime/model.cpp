/*
 * Loads GGUF files through llama.cpp and ties the library's handles to the life of a shared Model.
 * Both load functions start the backend first, and a Model is made only after the file, and in the
 * full load its adapter, has loaded; before that point a failing load has to free what it holds.
 * The destructor releases the handles, and an observer shared by all models hears of the frees.
 */
#include "runtime/model.h"

#include <llama.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "models/model_repository.h"
#include "runtime/llama_runtime.h"

namespace quillet {

namespace {

constexpr std::string_view kCaptureLabel = "MODEL";

void captureLine(const std::string& message) {
    auto& capture = DLS::shared();
    if (capture.isCapturing()) capture.append(kCaptureLabel, message);
}

Locked<Model::FreeObserver>& freeObserver() {
    static Locked<Model::FreeObserver> observer;
    return observer;
}

// The observer is taken into a local before the call; an empty one, as at program start, is
// skipped.
void noteFree(std::string_view what) {
    const auto observer = freeObserver().value();
    if (observer) observer(what);
}

// Negative counts become 0, so -1 puts no layers on the GPU, and 999 passes unchanged. The
// comparison is done in long long so that int and the 32-bit limit share one type.
std::int32_t clampedLayers(int gpuLayers) {
    return static_cast<std::int32_t>(std::clamp<long long>(gpuLayers, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Takes over the library handle. The Private tag lets std::make_shared use this public constructor
// while only members of Model can supply the argument.
Model::Model(Private, std::filesystem::path modelPath, ModelSpec modelInfo, llama_model* model)
    : modelPath_(std::move(modelPath)), modelSpec_(std::move(modelInfo)), model_(model) {}

Model::~Model() {
    Log::log(LogLevel::info, "Freeing model");
    // The adapter was made for this model, so it goes first, while the model still exists.
    if (adapter_) {
        noteFree("adapter");
        llama_adapter_lora_free(adapter_);
    }
    noteFree("model");
    llama_model_free(model_);
}

std::shared_ptr<Model> Model::load(const ModelSpec& modelInfo, int gpuLayers) {
    LlamaRuntime::ensureBackend();
    // The path as the model gives it: a ':' in a file or folder name is part of the name.
    std::filesystem::path path = modelInfo.filePath();
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = clampedLayers(gpuLayers);
    // The CPU backend's extra weight layouts bring tile kernels that die with an illegal
    // instruction where the processor reports matrix tiles the system does not run (virtual
    // machines): the first prompt batch of a quantised model would end the program.
    params.use_extra_bufts = false;
    llama_model* library = llama_model_load_from_file(path.c_str(), params);
    if (!library) {
        captureLine("failed to load model " + path.string() + (modelInfo.adapter ? ":" + *modelInfo.adapter : ""));
        return nullptr;
    }
    // The shift by 20 turns bytes into whole MiB, rounding down: 3,670,016 bytes are 3.5 MiB and
    // are shown as 3.
    captureLine("loaded model " + modelInfo.key() + ": " + std::to_string(llama_model_n_params(library)) +
                " parameters, " + std::to_string(llama_model_size(library) >> 20) + " MiB");
    llama_adapter_lora* adapter = nullptr;
    if (modelInfo.adapter) {
        const auto adapterPath =
            ModelRepository::adapterDirectoryPath(modelInfo.identifier) / (*modelInfo.adapter + ".gguf");
        adapter = llama_adapter_lora_init(library, adapterPath.c_str());
        if (!adapter) {
            captureLine("failed to load adapter " + adapterPath.string());
            // No Model owns the handle yet, so no destructor would free it on this path.
            noteFree("model");
            llama_model_free(library);
            return nullptr;
        }
        Log::log(LogLevel::info, [&] { return "Successfully loaded adapter: " + *modelInfo.adapter; });
    }
    auto model = std::make_shared<Model>(Private{}, std::move(path), modelInfo, library);
    model->adapter_ = adapter;
    return model;
}

std::shared_ptr<Model> Model::loadVocabularyOnly(const std::filesystem::path& path) {
    LlamaRuntime::ensureBackend();
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    llama_model* library = llama_model_load_from_file(path.c_str(), params);
    if (!library) {
        captureLine("failed to load vocabulary " + path.string());
        return nullptr;
    }
    ModelSpec modelInfo;
    // The identifier is the file name without its last extension, so "qwen2.gguf" gives "qwen2".
    modelInfo.identifier = path.stem().string();
    return std::make_shared<Model>(Private{}, path, std::move(modelInfo), library);
}

const llama_vocab* Model::vocab() const { return llama_model_get_vocab(model_); }

const TokenBytesTable& Model::tokenBytesTable() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished table. Threads that arrive before it is set go through the lock, where the
    // first builds the table and the others store the same address again.
    if (const TokenBytesTable* table = tokenBytesTable_.load(std::memory_order_acquire)) return *table;
    const llama_vocab* handle = vocab();
    const TokenBytesTable* table = vocabularyCache_.withLock(
        [&](VocabularyCache& cache) { return &cache.ensureTokenBytes(handle, llama_vocab_n_tokens(handle)); });
    tokenBytesTable_.store(table, std::memory_order_release);
    return *table;
}

Model::FreeObserver Model::setFreeObserverForTesting(FreeObserver observer) {
    return freeObserver().exchange(std::move(observer));
}

}  // namespace quillet
