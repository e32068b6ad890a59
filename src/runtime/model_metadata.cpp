/*
 * Reads text metadata of a loaded GGUF model through llama.cpp, with a fixed fallback for the
 * architecture name.
 */
#include "runtime/model_metadata.h"

#include <llama.h>

#include <vector>

namespace quillet {

std::optional<std::string> ModelMetadata::stringValue(const llama_model* model, std::string_view key) {
    if (!model) return std::nullopt;
    const std::string name(key);
    const std::int32_t length = llama_model_meta_val_str(model, name.c_str(), nullptr, 0);
    if (length < 1) return std::nullopt;
    // The reported length leaves out the closing NUL: "llama" gives 5 and needs 6 bytes, or its
    // last letter would be cut.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 0);
    if (llama_model_meta_val_str(model, name.c_str(), buffer.data(), buffer.size()) != length) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string ModelMetadata::architectureName(const llama_model* model) {
    return stringValue(model, "general.architecture").value_or("unknown");
}

}  // namespace quillet
