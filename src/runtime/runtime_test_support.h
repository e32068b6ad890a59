// What the runtime tests share: the generated models and the vocabulary files, a models folder
// set for the shared repository, and a diagnostic capture whose lines can be read. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "models/model_description.h"
#include "models/model_repository.h"
#include "platform/concurrency/manual_runtime.h"
#include "support/test_env.h"

namespace quillet::testing {

inline std::filesystem::path generatedModelsDir() { return buildFixturesDir() / "models"; }

inline std::filesystem::path vocabularyFile(const std::string& name) {
    return llamaVocabDir() / ("ggml-vocab-" + name + ".gguf");
}

// A model whose file is `<identifier>.gguf` in the models folder.
inline ModelSpec specNamed(std::string identifier, std::optional<std::string> adapter = std::nullopt) {
    ModelSpec modelInfo;
    modelInfo.identifier = std::move(identifier);
    modelInfo.adapter = std::move(adapter);
    return modelInfo;
}

// The shared repository's models folder points at `folder` (the generated models unless
// given) while the object lives.
class ScopedModelsFolder {
public:
    explicit ScopedModelsFolder(std::filesystem::path folder = generatedModelsDir()) {
        ModelRepository::setModelsDirectoryPath(std::move(folder));
    }
    ~ScopedModelsFolder() { ModelRepository::setModelsDirectoryPath(std::nullopt); }
    ScopedModelsFolder(const ScopedModelsFolder&) = delete;
    ScopedModelsFolder& operator=(const ScopedModelsFolder&) = delete;
};

// The manual runtime every runtime test runs on (the capture and the settings use executors).
class RuntimeTest : public ::testing::Test {
protected:
    ManualRuntime runtime_;
};

// A running capture for the test's length; `captured` gives the lines that carry a text.
class CaptureTest : public RuntimeTest {
protected:
    void SetUp() override {
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
    }
    void TearDown() override {
        DLS::shared().stopAfterSupportRequest();
        runtime_.runUntilIdle();
    }

    static std::vector<std::string> captured(const std::string& containing) {
        std::vector<std::string> lines;
        for (const auto& entry : DLS::shared().state().entries) {
            if (entry.find(containing) != std::string::npos) lines.push_back(entry);
        }
        return lines;
    }
};

}  // namespace quillet::testing
