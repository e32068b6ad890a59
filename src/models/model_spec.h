// ModelSpec: one language model the program can offer, as a plain value: which GGUF file
// it is and how large. Its key names it everywhere (the selected model, lists, the
// recommendation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct ModelRecommendationCandidate;

struct ModelSpec {
    std::string identifier;                      // as published ("Qwen3-1.7B-Base")
    std::optional<std::string> localIdentifier;  // base of the local file name when it differs
    std::optional<std::string> quantization;     // "i1-Q4_K_M"
    std::string quantizationDelimiter;           // "-", "." or empty
    std::optional<std::int64_t> size;            // bytes of the model file
    std::optional<std::string> adapter;          // a LoRA adapter's name, without ".gguf"

    // The identifier, then the delimiter and quantization when set, then ":" and the adapter.
    std::string key() const;
    // The file's name on the server: identifier, delimiter and quantization, ".gguf".
    std::string identifierFileName() const;
    // The name it is stored under: the same with the local identifier when there is one.
    std::string fileName() const;
    // The file (under either name) is in the models folder, and so is the adapter's.
    bool isDownloaded() const;
    bool isDownloaded(const std::filesystem::path& modelsFolder) const;

    // The models the recommendation chooses from, most demanding first; the last needs
    // nothing and so always fits.
    static const std::vector<ModelRecommendationCandidate>& recommendationCandidates();

    friend bool operator==(const ModelSpec&, const ModelSpec&) = default;
};

}  // namespace quillet
