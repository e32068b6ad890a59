/*
 * Loads real files through Model and checks the outcome, the captured messages and the frees. The
 * fixture sets an observer that adds the name of each announced free to freed_, which shows
 * whether a failed load released the library model and in which order a finished one was taken
 * down. Tests of good models read the generated folder directly, while the failure tests first
 * fill a scratch folder with links and damaged files and then make it the models folder.
 */
#include "runtime/model.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class ModelTest : public testing::CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        Model::setFreeObserverForTesting([this](std::string_view what) { freed_.emplace_back(what); });
    }
    void TearDown() override {
        // The observer holds a pointer to this fixture, so it has to be removed before the fixture
        // is destroyed; a later free would otherwise write to a dead vector.
        Model::setFreeObserverForTesting(nullptr);
        CaptureTest::TearDown();
    }

    // A models folder of its own, with the generated tiny model and its adapter folder linked in.
    fs::path scratchModels() {
        const fs::path models = home_.path() / "models";
        // Also creates the models folder above it, which the links below need.
        fs::create_directories(models / "Adapters" / "tiny-llama3");
        fs::create_symlink(testing::generatedModelsDir() / "tiny-llama3.gguf", models / "tiny-llama3.gguf");
        for (const char* adapter : {"fits.gguf", "other-shapes.gguf"}) {
            fs::create_symlink(testing::generatedModelsDir() / "Adapters" / "tiny-llama3" / adapter,
                               models / "Adapters" / "tiny-llama3" / adapter);
        }
        return models;
    }

    static void write(const fs::path& path, const std::string& bytes) {
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before a load reads it. Use names that scratchModels has not linked: a write to
        // "tiny-llama3.gguf" would follow the link and overwrite the generated model.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    testing::TempDir home_;
    // Kept in the order of the announcements; a test with several loads clears it itself.
    std::vector<std::string> freed_;
};

TEST_F(ModelTest, LoadsAGeneratedModelWithItsFacts) {
    testing::ScopedModelsFolder folder;
    for (const char* name : {"tiny-llama3", "tiny-qwen2", "tiny-spm"}) {
        SCOPED_TRACE(name);
        auto model = Model::load(testing::specNamed(name));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->modelPath(), testing::generatedModelsDir() / (std::string(name) + ".gguf"));
        EXPECT_EQ(model->modelSpec().identifier, name);
        EXPECT_EQ(model->adapter(), nullptr);
        EXPECT_GT(llama_vocab_n_tokens(model->vocab()), 0);
        // A fresh model has empty caches: neither the tokenization cache nor the token bytes table
        // is filled by the load.
        EXPECT_EQ(model->tokenizationCache().count(), 0u);
        EXPECT_FALSE(model->vocabularyCache().withLock([](VocabularyCache& c) { return c.tokenBytes.has_value(); }));
        // The colon ends the name, so "tiny-qwen2:" cannot match a line about "tiny-qwen2-q8_0".
        EXPECT_EQ(captured(std::string("loaded model ") + name + ":").size(), 1u);
    }
}

// A quantised model decodes a prompt batch on every CPU: the CPU backend's extra weight layouts,
// whose tile kernels fault where the processor reports tiles the system does not run, are not
// taken.
TEST_F(ModelTest, AQuantisedModelDecodesABatch) {
    testing::ScopedModelsFolder folder;
    auto model = Model::load(testing::specNamed("tiny-qwen2-q8_0"));
    ASSERT_TRUE(model);
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 256;
    // The 48 tokens below fit into one batch of 64 and into the context of 256, so a single decode
    // call takes them all.
    params.n_batch = 64;
    params.n_threads = 2;
    params.n_threads_batch = 2;
    llama_context* context = llama_init_from_model(model->model(), params);
    ASSERT_TRUE(context);
    std::vector<llama_token> tokens(48);
    // Gives the ids 100, 107 and so on up to 100 + 7 * 47 = 429, which must all exist in the
    // model's vocabulary for the decode to accept them.
    for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i] = static_cast<llama_token>(100 + 7 * i);
    EXPECT_EQ(llama_decode(context, llama_batch_get_one(tokens.data(), static_cast<std::int32_t>(tokens.size()))), 0);
    // The context works on the model's weights, so it is freed before the shared pointer lets the
    // model go.
    llama_free(context);
}

TEST_F(ModelTest, TwoLoadsOfOneSpecGiveTwoModels) {
    testing::ScopedModelsFolder folder;
    auto first = Model::load(testing::specNamed("tiny-llama3"));
    auto second = Model::load(testing::specNamed("tiny-llama3"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first->model(), second->model());
    // Dropping the first model must free one library model only; the second one's vocabulary is
    // still read afterwards, which would fail if the two shared a handle.
    first.reset();
    EXPECT_EQ(freed_, std::vector<std::string>{"model"});
    EXPECT_GT(llama_vocab_n_tokens(second->vocab()), 0);
}

TEST_F(ModelTest, AnAdapterIsLoadedFromItsFolderAndFreedBeforeTheModel) {
    testing::ScopedModelsFolder folder;
    auto model = Model::load(testing::specNamed("tiny-llama3", "fits"));
    ASSERT_TRUE(model);
    EXPECT_NE(model->adapter(), nullptr);
    // The path stays that of the base model; the adapter's file does not show in it.
    EXPECT_EQ(model->modelPath(), testing::generatedModelsDir() / "tiny-llama3.gguf");
    EXPECT_EQ(captured("Successfully loaded adapter: fits").size(), 1u);
    model.reset();
    EXPECT_EQ(freed_, (std::vector<std::string>{"adapter", "model"}));
    EXPECT_EQ(captured("Freeing model").size(), 1u);
}

// With "tiny:3" the name must not be split at the colon, although the failure message of a load
// joins path and adapter with one.
TEST_F(ModelTest, AColonInTheFileNameIsPartOfThePath) {
    const fs::path models = home_.path() / "with:colon";
    fs::create_directories(models);
    fs::create_symlink(testing::generatedModelsDir() / "tiny-llama3.gguf", models / "tiny:3.gguf");
    testing::ScopedModelsFolder folder(models);
    auto model = Model::load(testing::specNamed("tiny:3"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->modelPath(), models / "tiny:3.gguf");
}

TEST_F(ModelTest, BadModelFilesGiveNoModel) {
    const fs::path models = scratchModels();
    // The first 4096 bytes of a good model: the file starts correctly and then breaks off.
    std::string head(4096, '\0');
    std::ifstream(testing::generatedModelsDir() / "tiny-llama3.gguf", std::ios::binary).read(head.data(), 4096);
    write(models / "truncated.gguf", head);
    write(models / "zeros.gguf", std::string(65536, '\0'));
    write(models / "text.gguf", "not a model at all\n");
    write(models / "empty.gguf", "");
    // This kind of file loads through loadVocabularyOnly, but it has no weights, so the normal
    // load must refuse it.
    fs::create_symlink(testing::vocabularyFile("llama-bpe"), models / "vocabulary-only.gguf");
    fs::create_symlink(testing::generatedModelsDir() / "no-architecture.gguf", models / "no-architecture.gguf");
    fs::create_symlink(testing::generatedModelsDir() / "unknown-architecture.gguf",
                       models / "unknown-architecture.gguf");
    // A folder with the right extension shows that a matching name at the path is not enough.
    fs::create_directories(models / "folder.gguf");
    testing::ScopedModelsFolder folder(models);
    for (const char* name : {"missing", "truncated", "zeros", "text", "empty", "vocabulary-only", "no-architecture",
                             "unknown-architecture", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Model::load(testing::specNamed(name)));
        const std::string path = (models / (std::string(name) + ".gguf")).string();
        EXPECT_EQ(captured("failed to load model " + path).size(), 1u);
    }
    // The library returned no handle in these cases, so there was nothing for load to free.
    EXPECT_TRUE(freed_.empty());
}

TEST_F(ModelTest, BadAdaptersGiveNoModelAndFreeTheLoadedOne) {
    const fs::path models = scratchModels();
    const fs::path adapters = models / "Adapters" / "tiny-llama3";
    write(adapters / "zeros.gguf", std::string(4096, '\0'));
    // A model is no adapter.
    fs::create_symlink(testing::generatedModelsDir() / "tiny-spm.gguf", adapters / "a-model.gguf");
    testing::ScopedModelsFolder folder(models);
    for (const char* adapter : {"missing", "other-shapes", "zeros", "a-model"}) {
        SCOPED_TRACE(adapter);
        // Each round must see its own frees, not those of the adapter tried before.
        freed_.clear();
        EXPECT_FALSE(Model::load(testing::specNamed("tiny-llama3", adapter)));
        // The base model had already loaded when the adapter failed, so exactly one free is due,
        // and no "adapter" entry, since there was none to release.
        EXPECT_EQ(freed_, std::vector<std::string>{"model"});
        EXPECT_EQ(captured("failed to load adapter " + (adapters / (std::string(adapter) + ".gguf")).string()).size(),
                  1u);
    }
    // Checked after the loop, so it covers all four adapters at once.
    EXPECT_TRUE(captured("Successfully loaded adapter").empty());
    // The failure frees the library model directly: no Model was made, so no teardown line.
    EXPECT_TRUE(captured("Freeing model").empty());
}

TEST_F(ModelTest, VocabularyOnlyLoadsServeTheVocabulary) {
    auto model = Model::loadVocabularyOnly(testing::vocabularyFile("qwen2"));
    ASSERT_TRUE(model);
    // The full token count is there although no weights were loaded.
    EXPECT_EQ(llama_vocab_n_tokens(model->vocab()), 151936);
    EXPECT_FALSE(Model::loadVocabularyOnly(home_.path() / "missing.gguf"));
}

}  // namespace
}  // namespace quillet
