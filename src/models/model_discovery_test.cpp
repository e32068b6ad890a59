#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "support/test_env.h"

namespace quillet {
namespace {

std::vector<std::string> keysOf(const std::vector<ModelSpec>& models) {
    std::vector<std::string> keys;
    for (const auto& model : models) keys.push_back(model.key());
    return keys;
}

class ModelDiscoveryTest : public sim::SimTest {
protected:
    void SetUp() override { ModelRepository::setModelsDirectoryPath(folder.path()); }
    void TearDown() override {
        ModelRepository::setModelsDirectoryPath(std::nullopt);
        for (auto key : {ModelPreferenceKeys::showAdditionalModels, ModelPreferenceKeys::showMiniatureModels,
                         ModelPreferenceKeys::selectedModel}) {
            MainAppPreferences::sharedInstance().removeValue(key);
        }
    }
    void file(const std::filesystem::path& relative, std::size_t bytes = 4) {
        const auto path = folder.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << std::string(bytes, 'g');
    }
    std::vector<ModelSpec> custom(const std::vector<ModelSpec>& listed = ModelSpec::baseModels()) {
        std::vector<ModelSpec> known = ModelSpec::additionalModels();
        known.insert(known.end(), ModelSpec::miniatureModels().begin(), ModelSpec::miniatureModels().end());
        return ModelRepository::customModels(listed, known);
    }

    testing::TempDir folder;
};

TEST_F(ModelDiscoveryTest, ACustomFileIsSplitByTheNamePattern) {
    struct Case {
        const char* file;
        const char* identifier;
        const char* delimiter;
        std::optional<std::string> quantization;
        const char* displayName;
    };
    const Case cases[] = {
        {"Mistral-7B-Instruct-v0.3.Q4_K_M.gguf", "Mistral-7B-Instruct-v0.3", ".", "Q4_K_M",
         "Mistral 7B Instruct v0 3 Q4 K M"},
        {"my-model.gguf", "my-model", "", std::nullopt, "my model"},
        {"tiny-UD-Q5_K_XL.gguf", "tiny", "-", "UD-Q5_K_XL", "tiny UD Q5 K XL"},
        {"x.i1-Q4_K_M.gguf", "x", ".", "i1-Q4_K_M", "x i1 Q4 K M"},
        {"model-bf16.gguf", "model", "-", "bf16", "model bf16"},
        {"model-Bf16.gguf", "model-Bf16", "", std::nullopt, "model Bf16"},  // not a listed case
        {"a.b.c-f32.gguf", "a.b.c", "-", "f32", "a b c f32"},
        {"q8 model-Q8_0.gguf", "q8 model", "-", "Q8_0", "q8 model Q8 0"},
        {"Modèle_ü-Q4_0.gguf", "Modèle_ü", "-", "Q4_0", "Modèle ü Q4 0"},
        {"weights:v2-Q4_0.gguf", "weights:v2", "-", "Q4_0", "weights:v2 Q4 0"},
        {"Q4_K_M.gguf", "Q4_K_M", "", std::nullopt, "Q4 K M"},  // no name before the tag
    };
    for (const auto& c : cases) {
        file(c.file, 7);
        const ModelSpec modelInfo = ModelSpec::customModel(c.file, {});
        EXPECT_EQ(modelInfo.identifier, c.identifier) << c.file;
        EXPECT_EQ(modelInfo.quantizationDelimiter, c.delimiter) << c.file;
        EXPECT_EQ(modelInfo.quantization, c.quantization) << c.file;
        EXPECT_EQ(modelInfo.displayName, c.displayName) << c.file;
        // The key and the file name give the file's own name back, so filePath finds it.
        EXPECT_EQ(modelInfo.fileName(), c.file);
        EXPECT_EQ(modelInfo.filePath(), folder.path() / c.file);
        EXPECT_EQ(modelInfo.size, 7) << c.file;
        EXPECT_EQ(modelInfo.host, ModelSpec::Host::local());
        EXPECT_EQ(modelInfo.description, "Custom model found in models directory");
        EXPECT_FALSE(modelInfo.downloadURL());
    }
    // A file that is not there (or whose attributes cannot be read) has no size.
    EXPECT_FALSE(ModelSpec::customModel("gone-Q4_0.gguf", {}).size);
    EXPECT_FALSE(ModelSpec::customModel("../outside-Q4_0.gguf", {}).size);
    // A link to nowhere is still listed, without a size.
    std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "dangling-Q4_0.gguf");
    const auto found = custom();
    const auto dangling =
        std::find_if(found.begin(), found.end(), [](const ModelSpec& m) { return m.identifier == "dangling"; });
    ASSERT_NE(dangling, found.end());
    EXPECT_FALSE(dangling->size);
}

TEST_F(ModelDiscoveryTest, KnownSpecsAreReturnedWholeAndListedOnesAccountForTheirFiles) {
    // Entry 21 while the additional models are hidden: the built-in model itself.
    file("Llama-3.2-3B-Instruct-UD-Q4_K_XL.gguf");
    // Entry 4 is listed: both of its names are accounted for.
    file("Qwen3-1.7B-Base.i1-Q4_K_M.gguf");
    file("Qwen3-1.7B.i1-Q4_K_M.gguf");
    // Entry 22 under both names while the miniature models are hidden: listed once.
    file("Qwen3-0.6B.i1-Q5_K_M.gguf");
    file("qwen3-0.6b-base.i1-Q5_K_M.gguf");
    // Ignored: an upper-case extension, a bare extension, a folder, a file without it.
    file("model.GGUF");
    file(".gguf");
    file("folder.gguf/inner.gguf");
    file("notes.txt");
    file("zeta.gguf");

    const auto found = custom();
    ASSERT_EQ(keysOf(found),
              (std::vector<std::string>{"Llama-3.2-3B-Instruct-UD-Q4_K_XL", "Qwen3-0.6B-Base.i1-Q5_K_M", "zeta"}));
    EXPECT_EQ(found[0], ModelSpec::additionalModels()[11]);
    EXPECT_EQ(found[1], ModelSpec::miniatureModels()[0]);
    EXPECT_EQ(found[0].customProperties, ModelSpec::CustomProperties::llama3());

    // With nothing listed, entry 4's two files are one custom model each (neither is known).
    const auto unlisted = custom({});
    EXPECT_EQ(std::count_if(unlisted.begin(), unlisted.end(),
                            [](const ModelSpec& m) { return m.identifier.starts_with("Qwen3-1.7B"); }),
              2);
}

TEST_F(ModelDiscoveryTest, AMissingFolderGivesNothing) {
    ModelRepository::setModelsDirectoryPath(folder.path() / "missing");
    EXPECT_TRUE(custom().empty());
    EXPECT_TRUE(ModelRepository::adapterNames("m").empty());
}

TEST_F(ModelDiscoveryTest, AdaptersAreFoundPerIdentifierAndSorted) {
    const auto adapters = ModelRepository::adapterDirectoryPath("my-model");
    EXPECT_EQ(adapters, folder.path() / "Adapters" / "my-model");
    file("my-model.gguf");
    file("Adapters/my-model/b.gguf");
    file("Adapters/my-model/a.gguf");
    file("Adapters/my-model/C.GGUF");
    file("Adapters/my-model/readme.md");
    file("Adapters/other/x.gguf");
    const auto filled = ModelRepository::fillAvailableAdapters(custom({}));
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].availableAdapters, (std::vector<std::string>{"a", "b"}));
    // An identifier never leads out of the adapters folder.
    for (const char* identifier : {"..", ".", "", "other/../other"}) {
        EXPECT_TRUE(ModelRepository::adapterNames(identifier).empty()) << identifier;
    }
}

// The whole discovery on a 16 GiB M1 Pro: the catalogue, the user's files with their
// adapters, and the recommended model as the one selected.
TEST_F(ModelDiscoveryTest, DiscoveryScenario) {
    sim.system().setChipName("Apple M1 Pro");
    sim.system().setPhysicalMemory(16ull << 30);
    file("Mistral-7B-Instruct-v0.3.Q4_K_M.gguf", 10);
    file("my-model.gguf", 3);
    file("Adapters/my-model/tone.gguf");
    file("Adapters/my-model/brief.gguf");
    file("Adapters/gemma-4-E2B/style.gguf");
    file("README.GGUF");

    const auto models = ModelRepository::loadAvailableModels();
    std::vector<std::string> expected = keysOf(ModelSpec::baseModels());
    expected.push_back("Mistral-7B-Instruct-v0.3.Q4_K_M");
    expected.push_back("my-model");
    EXPECT_EQ(keysOf(models), expected);
    EXPECT_EQ(models[1].availableAdapters, (std::vector<std::string>{"style"}));
    EXPECT_EQ(models.back().availableAdapters, (std::vector<std::string>{"brief", "tone"}));
    EXPECT_EQ(models.back().size, 3);
    EXPECT_EQ(models[9].family, ModelFamily::other);

    auto& repository = ModelRepository::shared();
    const ModelSpec selected = repository.selectedModel();
    EXPECT_EQ(selected.key(), "gemma-4-E2B-i1-Q4_K_M");
    EXPECT_EQ(selected, ModelSpec::baseModels()[1]);
}

}  // namespace
}  // namespace quillet
