// The generated tiny models that prompt tests tokenise with. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/test_env.h"

namespace quillet::testing {

// A tokenizer over the vocabulary of the generated model `name` (tiny-llama3, tiny-spm, ...).
inline std::unique_ptr<Tokenizer> generatedTokenizer(const std::string& name) {
    auto model = Model::loadVocabularyOnly(buildFixturesDir() / "models" / (name + ".gguf"));
    if (!model) return nullptr;
    return std::make_unique<Tokenizer>(std::move(model));
}

}  // namespace quillet::testing
