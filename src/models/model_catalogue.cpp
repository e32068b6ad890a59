// The built-in catalogue, its template sets and the classifiers of model names.
#include <unicode/regex.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "foundation/text/unicode.h"
#include "models/model_description.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "preferences/preferences_holder.h"
#include "prompt/prompt_template_texts.h"

namespace quillet {

namespace {

using Texts = PromptTemplateTexts;
using CustomProperties = ModelSpec::CustomProperties;

// An instruct set: the shared core texts, default wrapping, languages and configuration,
// with the family's markers.
CustomProperties instructSet(PromptTemplates::ChatML markers) {
    CustomProperties set;
    set.promptTemplates.chatML = std::move(markers);
    set.promptTemplates.core = {std::string(Texts::basePromptPrefix), std::string(Texts::completionInstructions)};
    set.promptTemplates.wrapping = PromptTemplates::Wrapping::makeDefault();
    // The languages text and the configuration are taken when a set is built. Each set then lives
    // in a function static, so a later change to either does not reach sets that already exist.
    set.promptTemplates.context.osLanguagesString = PromptTemplates::Context::makeOSLanguagesString();
    set.promptTemplates.config = PromptTemplates::Config::current();
    return set;
}

// Puts one opener in front of both completion tails, so the whole and the split form of a family
// cannot drift apart. The second ChatML field stays unset for the families built this way.
PromptTemplates::ChatML markers(std::string_view system, std::string_view opener) {
    return {std::string(system), std::nullopt, std::string(opener) + std::string(Texts::completionTail),
            std::string(opener) + std::string(Texts::splitCompletionTail)};
}

// One catalogue row in plain C types; make() turns its null and zero marks into unset optionals
// or, for the repository, into the maker's host. The templates field holds a function, not a set,
// so no set is built before make() calls it.
struct Entry {
    const char* identifier;
    const char* localIdentifier;  // null: none
    const char* quantization;
    const char* delimiter;
    const char* repository;  // null: the maker's host
    const char* displayName;
    std::int64_t size;
    std::int64_t runtimeMemory;  // 0: none
    ModelFamily::Value family;
    bool isBase;
    const CustomProperties& (*templates)();
};

// Fills a spec from one row. Description, adapter and the list of available adapters keep their
// defaults, so a catalogue model's key has no adapter part.
ModelSpec make(const Entry& e) {
    ModelSpec modelInfo;
    modelInfo.identifier = e.identifier;
    if (e.localIdentifier) modelInfo.localIdentifier = e.localIdentifier;
    modelInfo.quantization = e.quantization;
    modelInfo.quantizationDelimiter = e.delimiter;
    modelInfo.host = e.repository ? ModelSpec::Host::huggingFace(e.repository) : ModelSpec::Host::quillet("quillet");
    modelInfo.displayName = e.displayName;
    modelInfo.size = e.size;
    // A stored zero would count as a real need, because resourceWarning() uses the file size only
    // when this optional is unset.
    if (e.runtimeMemory > 0) modelInfo.runtimeMemorySize = e.runtimeMemory;
    modelInfo.family = e.family;
    modelInfo.isBaseModel = e.isBase;
    // Copies the set into the spec. As entries() makes all rows together, the first use of any
    // part of the catalogue also builds the qwen3 set and fixes its flag, so the preferences must
    // be readable by then.
    modelInfo.customProperties = e.templates();
    return modelInfo;
}

using F = ModelFamily;
const auto base = &CustomProperties::baseModel;

// The catalogue in its published order: 1-9 base models, 10-21 additional, 22-23 miniature.
const std::vector<ModelSpec>& entries() {
    static const std::vector<ModelSpec> all = [] {
        // Row order matters to other code: slice() cuts the groups by position and
        // recommendationCandidates() picks rows 0 to 4. Adding, removing or moving a row means
        // adjusting both. A row's local name drives its stored file: "Qwen3-1.7B-Base" is fetched
        // as "Qwen3-1.7B-Base.i1-Q4_K_M.gguf" but stored as "Qwen3-1.7B.i1-Q4_K_M.gguf".
        const Entry table[] = {
            {"gemma-4-E4B", nullptr, "UD-Q5_K_XL", "-", nullptr, "Gemma 4 E4B", 6700259616, 2700000000, F::gemma4, true,
             base},
            {"gemma-4-E2B", nullptr, "i1-Q4_K_M", "-", nullptr, "Gemma 4 E2B", 3467429152, 1161822208, F::gemma4, true,
             base},
            {"gemma-3-4b-pt", "gemma-3-4b", "i1-Q4_K_M", ".", "tallowmere/gemma-3-4b-pt-i1-GGUF", "Gemma 3 4B",
             2489756704, 0, F::gemma3, true, base},
            {"Qwen3-1.7B-Base", "Qwen3-1.7B", "i1-Q4_K_M", ".", "tallowmere/Qwen3-1.7B-Base-i1-GGUF", "Qwen 3 1.7B",
             1107409248, 0, F::qwen3, true, base},
            {"gemma-3-1b-pt", "gemma-3-1b", "i1-Q5_K_M", ".", "tallowmere/gemma-3-1b-pt-i1-GGUF", "Gemma 3 1B",
             851344512, 0, F::gemma3, true, base},
            {"gemma-4-26B-A4B", nullptr, "UD-Q4_K_XL", "-", nullptr, "Gemma 4 26B A4B", 16868223616, 0, F::gemma4, true,
             base},
            {"Qwen3-4B-Base", "Qwen3-4B", "i1-Q4_K_M", ".", "tallowmere/Qwen3-4B-Base-i1-GGUF", "Qwen 3 4B", 2497280960,
             0, F::qwen3, true, base},
            {"Qwen3-8B-Base", "Qwen3-8B", "i1-Q4_K_M", ".", "tallowmere/Qwen3-8B-Base-i1-GGUF", "Qwen 3 8B", 5027784192,
             0, F::qwen3, true, base},
            {"Qwen3-30B-A3B-Base", "Qwen3-30B-A3B", "i1-Q3_K_M", ".", "tallowmere/Qwen3-30B-A3B-Base-i1-GGUF",
             "Qwen 3 30B A3B", 14711847136, 0, F::qwen3, true, base},
            {"Qwen3-1.7B", nullptr, "UD-Q5_K_XL", "-", "unsloth/Qwen3-1.7B-GGUF", "Qwen 3 Instruct 1.7B", 1262991936, 0,
             F::qwen3, false, &CustomProperties::qwen3},
            {"Qwen3-4B", nullptr, "UD-Q4_K_XL", "-", "unsloth/Qwen3-4B-GGUF", "Qwen 3 Instruct 4B", 2546341152, 0,
             F::qwen3, false, &CustomProperties::qwen3},
            {"Phi-4-mini-instruct", nullptr, "Q4_K_M", "-", "unsloth/Phi-4-mini-instruct-GGUF", "Phi 4 mini Instruct",
             2491874272, 0, F::phi4, false, &CustomProperties::phi4},
            {"Qwen3-0.6B", nullptr, "UD-Q6_K_XL", "-", "unsloth/Qwen3-0.6B-GGUF", "Qwen 3 Instruct 0.6B", 576467648, 0,
             F::qwen3, false, &CustomProperties::qwen3},
            {"Qwen3-8B", nullptr, "UD-Q4_K_XL", "-", "unsloth/Qwen3-8B-GGUF", "Qwen 3 Instruct 8B", 5135722304, 0,
             F::qwen3, false, &CustomProperties::qwen3},
            {"Qwen3-30B-A3B", nullptr, "UD-Q3_K_XL", "-", "unsloth/Qwen3-30B-A3B-GGUF", "Qwen 3 Instruct 30B A3B",
             13833048640, 0, F::qwen3, false, &CustomProperties::qwen3},
            {"Ministral-3-3B-Base-2512", "Ministral-3-3B-2512", "Q4_K_M", ".",
             "tallowmere/Ministral-3-3B-Base-2512-GGUF", "Ministral 3 3B", 2146490560, 0, F::ministral3, true, base},
            {"SmolLM3-3B-Base", "SmolLM3-3B", "i1-Q4_K_M", ".", "tallowmere/SmolLM3-3B-Base-i1-GGUF", "SmolLM 3 3B",
             1915300672, 0, F::smolLM3, true, base},
            {"gemma-3-1b-it", nullptr, "UD-Q4_K_XL", "-", "unsloth/gemma-3-1b-it-GGUF", "Gemma 3 Instruct 1B",
             807035168, 0, F::gemma3, false, &CustomProperties::gemma},
            {"gemma-3-4b-it", nullptr, "UD-Q4_K_XL", "-", "unsloth/gemma-3-4b-it-GGUF", "Gemma 3 Instruct 4B",
             2544288896, 0, F::gemma3, false, &CustomProperties::gemma},
            {"Llama-3.2-1B-Instruct", nullptr, "UD-Q5_K_XL", "-", "unsloth/Llama-3.2-1B-Instruct-GGUF",
             "Llama 3.2 Instruct 1B", 920031264, 0, F::llama3, false, &CustomProperties::llama3},
            {"Llama-3.2-3B-Instruct", nullptr, "UD-Q4_K_XL", "-", "unsloth/Llama-3.2-3B-Instruct-GGUF",
             "Llama 3.2 Instruct 3B", 2060886464, 0, F::llama3, false, &CustomProperties::llama3},
            {"Qwen3-0.6B-Base", "Qwen3-0.6B", "i1-Q5_K_M", ".", "tallowmere/Qwen3-0.6B-Base-i1-GGUF", "Qwen 3 0.6B",
             444415392, 0, F::qwen3, true, base},
            {"gemma-3-270m", nullptr, "Q8_0", "-", "ggml-org/gemma-3-270m-GGUF", "Gemma 3 270M", 291543744, 0,
             F::gemma3, true, base},
        };
        std::vector<ModelSpec> modelInfos;
        for (const Entry& e : table) modelInfos.push_back(make(e));
        return modelInfos;
    }();
    return all;
}

// Copies rows by their one-based positions, both ends included: slice(10, 21) runs from begin + 9
// up to, not including, begin + 21, which gives twelve models. Positions must lie within the
// table, as nothing checks them.
std::vector<ModelSpec> slice(std::size_t first, std::size_t last) {
    return {entries().begin() + static_cast<std::ptrdiff_t>(first - 1),
            entries().begin() + static_cast<std::ptrdiff_t>(last)};
}

// Case matters here, so the classifiers below work only on names that were lower-cased first.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The compiled pattern is kept for the life of the process, which keeps the returned reference
// valid. The pattern itself can be shared; each caller makes its own matcher, which holds the
// state of one search.
const icu::RegexPattern& customNamePattern() {
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Group 1 is the identifier, 2 the delimiter, 3 the quantization with its prefix. Group 1
        // is lazy so that the prefix stays with the quantization: "Qwen3-1.7B.i1-Q4_K_M" splits
        // into "Qwen3-1.7B", "." and "i1-Q4_K_M". A greedy group would take "Qwen3-1.7B.i1" and
        // leave only "Q4_K_M". The anchors make the three groups cover the whole name.
        icu::RegexPattern* compiled = icu::RegexPattern::compile(
            u"^(.+?)([.-])((UD-|i\\d-)?(f16|F16|bf16|BF16|f32|F32|Q\\d+([_\\w]+)?))$", 0, status);
        // A constant pattern: failing to compile it is a broken build.
        if (U_FAILURE(status) || compiled == nullptr) std::abort();
        return compiled;
    }();
    return *pattern;
}

struct NameParts {
    std::string identifier;
    std::string delimiter;
    std::optional<std::string> quantization;
};

// Splits a file name without its extension. A name without a recognised ending, or any ICU
// failure, gives the whole name as identifier with no delimiter or quantization. Either way the
// parts joined again give the input, so a custom model's fileName() still leads back to its file.
NameParts splitName(const std::string& baseName) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so it must be a named local that
    // outlives the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(baseName);
    std::unique_ptr<icu::RegexMatcher> matcher(customNamePattern().matcher(input, status));
    // The first test comes before the matcher is used, since it may be null after a failure; the
    // last catches an error raised during the search itself.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return {baseName, "", std::nullopt};
    const auto group = [&](int n) {
        std::string out;
        matcher->group(n, status).toUTF8String(out);
        return out;
    };
    NameParts parts{group(1), group(2), group(3)};
    // One check covers the three group() calls, because ICU functions leave a failure status in
    // place and do nothing more once it is set.
    if (U_FAILURE(status)) return {baseName, "", std::nullopt};
    return parts;
}

// Changing single bytes is sound in UTF-8, where these ASCII characters never occur inside a
// longer sequence. "Qwen3-1.7B.Q4_K_M" becomes "Qwen3 1 7B Q4 K M".
std::string displayNameOf(std::string name) {
    for (char& c : name) {
        if (c == '-' || c == '_' || c == '.') c = ' ';
    }
    return name;
}

// Cuts five bytes, the length of ".gguf", without looking at them. Callers pass names of at least
// that length.
std::string withoutExtension(const std::string& fileName) { return fileName.substr(0, fileName.size() - 5); }

}  // namespace

const CustomProperties& CustomProperties::baseModel() {
    static const CustomProperties set{PromptTemplates::makeDefault(), {}};
    return set;
}

const CustomProperties& CustomProperties::chatML() {
    static const CustomProperties set = instructSet(PromptTemplates::ChatML::makeChat(
        std::string(Texts::completionTail),
        MainAppPreferences::lazyBoolPreference(ModelPreferenceKeys::useChatMLUserTurn)));
    return set;
}

const CustomProperties& CustomProperties::qwen3() {
    static const CustomProperties set = [] {
        // With the flag off this set is a copy of chatML(), so that set's own flag then decides
        // the markers of Qwen 3 models too.
        if (!MainAppPreferences::lazyBoolPreference(ModelPreferenceKeys::useQwen3Markers)) return chatML();
        // Built by hand instead of through markers(), because the system text here is two pieces
        // joined.
        return instructSet({std::string(Texts::chatMLSystem) + std::string(Texts::qwen3NoThink), std::nullopt,
                            std::string(Texts::qwen3AssistantOpener) + std::string(Texts::completionTail),
                            std::string(Texts::qwen3AssistantOpener) + std::string(Texts::splitCompletionTail)});
    }();
    return set;
}

const CustomProperties& CustomProperties::gemma() {
    static const CustomProperties set = instructSet(markers(Texts::gemmaSystem, Texts::gemmaOpener));
    return set;
}

const CustomProperties& CustomProperties::llama3() {
    static const CustomProperties set = instructSet(markers(Texts::llama3System, Texts::llama3Opener));
    return set;
}

const CustomProperties& CustomProperties::phi4() {
    static const CustomProperties set = instructSet(markers(Texts::phi4System, Texts::phi4Opener));
    return set;
}

// Has no family markers but keeps the shared core texts and wrapping of an instruct set, unlike
// baseModel(), which takes the default templates whole.
const CustomProperties& CustomProperties::plain() {
    static const CustomProperties set = instructSet({});
    return set;
}

const std::vector<ModelSpec>& ModelSpec::baseModels() {
    static const std::vector<ModelSpec> models = slice(1, 9);
    return models;
}

const std::vector<ModelSpec>& ModelSpec::additionalModels() {
    static const std::vector<ModelSpec> models = slice(10, 21);
    return models;
}

const std::vector<ModelSpec>& ModelSpec::miniatureModels() {
    static const std::vector<ModelSpec> models = slice(22, 23);
    return models;
}

// Indexes here count from zero, unlike the positions given to slice(). They name the first five
// rows, so a row inserted among those would pair these limits with the wrong models.
const std::vector<ModelRecommendationCandidate>& ModelSpec::recommendationCandidates() {
    static const std::vector<ModelRecommendationCandidate> candidates = {
        {entries()[0], 23.0, CPUTier::veryHigh}, {entries()[1], 9.0, CPUTier::standard},
        {entries()[2], 15.0, CPUTier::high},     {entries()[3], 9.0, CPUTier::standard},
        {entries()[4], 0.0, CPUTier::low},
    };
    return candidates;
}

// Looks for marks anywhere in the name. Gemma and OLMo count as base unless marked as tuned:
// "gemma-3-270m" is base, "gemma-3-4b-it" is not.
bool ModelSpec::isBaseModelName(const std::string& name) {
    if (contains(name, "-base") || contains(name, "-pt")) return true;
    if (contains(name, "gemma") && !contains(name, "-it")) return true;
    return contains(name, "olmo") && !contains(name, "-instruct");
}

ModelSpec::CustomProperties ModelSpec::customPropertiesForModelName(const std::string& forModelName) {
    // This must come first, since "qwen3-4b-base" also contains "qwen3" and would get chat
    // markers. It also means that the gemma marks below are reached only by names with "-it".
    if (isBaseModelName(forModelName)) return CustomProperties::baseModel();
    static const std::pair<std::string_view, const CustomProperties& (*)()> kSets[] = {
        {"qwen3", &CustomProperties::qwen3},     {"glm-4.7-flash", &CustomProperties::qwen3},
        {"qwen2.5", &CustomProperties::chatML},  {"ii-tulu", &CustomProperties::chatML},
        {"dolphin3", &CustomProperties::chatML}, {"smollm", &CustomProperties::chatML},
        {"gemma-2", &CustomProperties::gemma},   {"gemma-3", &CustomProperties::gemma},
        {"llama-3", &CustomProperties::llama3},  {"phi-4", &CustomProperties::phi4},
    };
    // The first mark found wins, so order decides for names with two of them:
    // "dolphin3-llama-3-8b" gets the chatML set, not the llama3 one.
    for (const auto& [mark, set] : kSets) {
        if (contains(forModelName, mark)) return set();
    }
    return CustomProperties::plain();
}

std::map<std::string, ModelSpec> ModelSpec::specsByFileName(const std::vector<ModelSpec>& modelInfos) {
    std::map<std::string, ModelSpec> byName;
    for (const ModelSpec& modelInfo : modelInfos) {
        byName.insert_or_assign(unicode::lowercased(withoutExtension(modelInfo.fileName())), modelInfo);
        // The second key lets a file saved under its server name be recognised as well.
        // "Qwen3-1.7B-Base" is thus found as "qwen3-1.7b.i1-q4_k_m" and as
        // "qwen3-1.7b-base.i1-q4_k_m".
        if (modelInfo.localIdentifier) {
            byName.insert_or_assign(unicode::lowercased(withoutExtension(modelInfo.identifierFileName())), modelInfo);
        }
    }
    return byName;
}

ModelSpec ModelSpec::customModel(const std::string& fileName, const std::map<std::string, ModelSpec>& known) {
    // Shorter names are kept whole, as the subtraction in withoutExtension() would wrap below
    // five.
    const std::string baseName = fileName.size() >= 5 ? withoutExtension(fileName) : fileName;
    const std::string lowered = unicode::lowercased(baseName);
    if (auto it = known.find(lowered); it != known.end()) return it->second;
    // Splits the name in its original case, so that the identifier still spells the file as it is
    // on disk; only lookup and classification use the lowered form.
    NameParts parts = splitName(baseName);
    ModelSpec modelInfo;
    modelInfo.identifier = std::move(parts.identifier);
    modelInfo.quantization = std::move(parts.quantization);
    modelInfo.quantizationDelimiter = std::move(parts.delimiter);
    // A local host means downloadURL() gives nothing for this model.
    modelInfo.host = Host::local();
    modelInfo.displayName = displayNameOf(baseName);
    modelInfo.description = "Custom model found in models directory";
    // Only a plain name is looked up, so that no name reaches outside the models folder.
    if (fileName.find('/') == std::string::npos && fileName != "." && fileName != "..") {
        std::error_code error;
        // The error_code form does not throw when the file is gone or unreadable. The size then
        // stays unset, and resourceWarning() makes no check.
        const auto bytes = std::filesystem::file_size(ModelRepository::modelsDirectoryPath() / fileName, error);
        if (!error) modelInfo.size = static_cast<std::int64_t>(bytes);
    }
    modelInfo.family = ModelFamily::detect(lowered);
    modelInfo.isBaseModel = isBaseModelName(lowered);
    // Runs the same base test on the same lowered name, so the templates always agree with
    // isBaseModel.
    modelInfo.customProperties = customPropertiesForModelName(lowered);
    return modelInfo;
}

}  // namespace quillet
