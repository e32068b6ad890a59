// GGUF metadata values of a loaded model, read with the library's two-call protocol: the length
// first, then the text into a buffer of that length and its NUL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct llama_model;

namespace quillet {

struct ModelMetadata {
    ModelMetadata() = delete;

    // None when the key is missing or empty, or when the second call reports another length.
    static std::optional<std::string> stringValue(const llama_model* model, std::string_view key);
    // "general.architecture", or "unknown".
    static std::string architectureName(const llama_model* model);
};

}  // namespace quillet
