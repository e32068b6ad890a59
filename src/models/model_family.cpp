/*
 * Sorts model names into families by the marks they contain, and gives each family a fixed name
 * for records.
 */
#include "models/model_family.h"

#include <utility>

namespace quillet {

ModelFamily ModelFamily::detect(std::string_view name) {
    // Table order decides, not the position in the name. "gemma-4-e2b" also contains "gemma", so
    // the Gemma 4 marks must stay above that one.
    static constexpr std::pair<std::string_view, ModelFamily::Value> kMarks[] = {
        {"gemma-4", gemma4}, {"gemma4", gemma4},        {"gemma", gemma3},   {"qwen3", qwen3},
        {"qwen-3", qwen3},   {"ministral", ministral3}, {"smollm", smolLM3}, {"phi-4", phi4},
        {"phi4", phi4},      {"llama-3", llama3},       {"llama3", llama3},
    };
    for (const auto& [mark, family] : kMarks) {
        if (name.find(mark) != std::string_view::npos) return family;
    }
    return ModelFamily::other;
}

std::string_view ModelFamily::caseName() const {
    switch (value_) {
        case qwen3:
            return "qwen3";
        case gemma3:
            return "gemma3";
        case gemma4:
            return "gemma4";
        case ministral3:
            return "ministral3";
        case smolLM3:
            return "smolLM3";
        case phi4:
            return "phi4";
        case llama3:
            return "llama3";
        case other:
            // Leaves the switch for the shared return below, which also covers a value outside the
            // enumerators.
            break;
    }
    return "other";
}

}  // namespace quillet
