// ModelSpec: one language model the program can offer, as a plain value: which GGUF file it
// is, where it comes from, how it is shown, what it needs, and the prompt templates and
// logit biases that go with it. Its key names it everywhere (the selected model, lists, the
// recommendation). The built-in catalogue and the name classifiers live here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/model_family.h"
#include "platform/appkit/ns_attributed_string.h"
#include "prompt/prompt_templates.h"

namespace quillet {

struct ModelRecommendationCandidate;

// The result of a model's resource check: at most one message is set.
struct ModelResourceCheck {
    bool isSufficient = true;
    std::optional<std::string> warningMessage;
    std::optional<std::string> errorMessage;

    friend bool operator==(const ModelResourceCheck&, const ModelResourceCheck&) = default;
};

struct ModelSpec {
    // Where the file is downloaded from.
    struct Host {
        enum class Kind { huggingFace, quillet, local };
        Kind kind = Kind::local;
        std::string path;  // the repository ("owner/name") or the creator folder; empty for local

        static Host huggingFace(std::string repository) { return {Kind::huggingFace, std::move(repository)}; }
        static Host quillet(std::string creator) { return {Kind::quillet, std::move(creator)}; }
        static Host local() { return {Kind::local, {}}; }

        friend bool operator==(const Host&, const Host&) = default;
    };

    // The prompt templates and the logit biases (token text to bias) of a model.
    struct CustomProperties {
        PromptTemplates promptTemplates{};
        std::map<std::string, float> biases{};

        // The seven template sets, each built once on first use. The two chat-marker flags
        // are read once, when qwen3 and chatML are first built.
        static const CustomProperties& baseModel();
        static const CustomProperties& qwen3();
        static const CustomProperties& chatML();
        static const CustomProperties& gemma();
        static const CustomProperties& llama3();
        static const CustomProperties& phi4();
        static const CustomProperties& plain();

        friend bool operator==(const CustomProperties&, const CustomProperties&) = default;
    };

    std::string identifier{};                      // as published ("Qwen3-1.7B-Base")
    std::optional<std::string> localIdentifier{};  // base of the local file name when it differs
    std::optional<std::string> quantization{};     // "i1-Q4_K_M"
    std::string quantizationDelimiter{};           // "-", "." or empty
    Host host{};
    std::string displayName{};
    std::optional<std::string> description{};
    std::optional<std::int64_t> size{};               // bytes of the model file
    std::optional<std::int64_t> runtimeMemorySize{};  // bytes when loaded; size stands in
    ModelFamily family{};
    bool isBaseModel = false;
    std::optional<std::string> adapter{};          // a LoRA adapter's name, without ".gguf"
    std::vector<std::string> availableAdapters{};  // adapter names found on disk, sorted
    CustomProperties customProperties{};

    // The identifier, then the delimiter and quantization when set, then ":" and the adapter.
    std::string key() const;
    // The file's name on the server: identifier, delimiter and quantization, ".gguf".
    std::string identifierFileName() const;
    // The name it is stored under: the same with the local identifier when there is one.
    std::string fileName() const;
    // The models folder and fileName(); the identifier-based file instead when only that one
    // is there.
    std::filesystem::path filePath() const;
    // The file (under either name) is in the models folder, and so is the adapter's.
    bool isDownloaded() const;
    bool isDownloaded(const std::filesystem::path& modelsFolder) const;
    // Where the server file is fetched from; none for a local file, for a model of the maker's
    // host while no such host is configured, and when the address does not parse.
    std::optional<std::string> downloadURL() const;
    // Why there is no download address, for settings and onboarding to show; none when there
    // is one.
    std::optional<std::string> downloadUnavailableReason() const;
    // Free disk (size + 2 GiB) and memory (need + 4 GiB, and a quarter of it) against this
    // model. Creates the models folder to read its volume.
    ModelResourceCheck resourceWarning() const;

    // Shown where a size is unknown.
    static const std::string& unknownSizeText();
    // The Gemma terms-of-use page.
    static const std::string& gemmaTermsURL();
    // "Gemma AI models are subject to Google's Gemma Terms of Use." in the base attributes,
    // the last four words a link to the terms page in the link colour (as light markup links).
    static NSAttributedString gemmaTermsNoticeText(const NSAttributedString::Attributes& base);

    // The catalogue, each built once: nine base models, twelve additional models, two
    // miniature models, and the five recommendation candidates, most demanding first; the
    // last needs nothing and so always fits.
    static const std::vector<ModelSpec>& baseModels();
    static const std::vector<ModelSpec>& additionalModels();
    static const std::vector<ModelSpec>& miniatureModels();
    static const std::vector<ModelRecommendationCandidate>& recommendationCandidates();

    // Classifiers of lower-cased model names.
    static bool isBaseModelName(const std::string& name);
    static CustomProperties customPropertiesForModelName(const std::string& name);

    // Lower-cased base file names (fileName and, with a local identifier, identifierFileName,
    // each without ".gguf") to their model; a later model wins a shared name.
    static std::map<std::string, ModelSpec> specsByFileName(const std::vector<ModelSpec>& modelInfos);
    // The model of a ".gguf" file in the models folder: a known model of that name whole, else
    // a local model from the name's parts.
    static ModelSpec customModel(const std::string& fileName, const std::map<std::string, ModelSpec>& known);

    friend bool operator==(const ModelSpec&, const ModelSpec&) = default;
};

}  // namespace quillet
