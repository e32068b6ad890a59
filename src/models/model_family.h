// ModelFamily: the family a model belongs to, and the classifier that reads it from a name.
#pragma once

#include <string_view>

namespace quillet {

class ModelFamily {
public:
    enum Value { qwen3, gemma3, gemma4, ministral3, smolLM3, phi4, llama3, other };

    constexpr ModelFamily(Value value = other) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // From a lower-cased name: the first family mark it contains; other without one. Any
    // Gemma name that is no Gemma 4 name counts as gemma3.
    static ModelFamily detect(std::string_view name);
    // The case's name as written in the code ("qwen3", "smolLM3"), for records.
    std::string_view caseName() const;

private:
    Value value_;
};

}  // namespace quillet
