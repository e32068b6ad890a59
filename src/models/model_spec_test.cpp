/*
 * Checks how ModelSpec composes its key and file names, how it finds its files, and what the ends
 * of the candidate list look like. The naming test runs through a table of specs. The download
 * test adds and removes files in a temporary folder and asks again after each change; it passes
 * the folder in, so the shared repository's own models folder plays no part.
 */
#include "models/model_spec.h"

#include <gtest/gtest.h>

#include <fstream>

#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "support/test_env.h"

namespace quillet {
namespace {

TEST(ModelSpecTest, KeysAndFileNames) {
    struct Case {
        ModelSpec modelInfo;
        const char* key;
        const char* fileName;
        const char* identifierFileName;
    };
    // The first row has a local identifier, so only fileName loses "-Base". The second has none,
    // so both file names agree. The last two carry an adapter, which shows up in the key after a
    // colon but in neither file name; the third also has no quantization and so no delimiter.
    const Case cases[] = {
        {{"Qwen3-1.7B-Base", "Qwen3-1.7B", "i1-Q4_K_M", ".", 1, std::nullopt},
         "Qwen3-1.7B-Base.i1-Q4_K_M",
         "Qwen3-1.7B.i1-Q4_K_M.gguf",
         "Qwen3-1.7B-Base.i1-Q4_K_M.gguf"},
        {{"gemma-4-E4B", std::nullopt, "UD-Q5_K_XL", "-", 1, std::nullopt},
         "gemma-4-E4B-UD-Q5_K_XL",
         "gemma-4-E4B-UD-Q5_K_XL.gguf",
         "gemma-4-E4B-UD-Q5_K_XL.gguf"},
        {{"my-model", std::nullopt, std::nullopt, "", std::nullopt, "style"},
         "my-model:style",
         "my-model.gguf",
         "my-model.gguf"},
        {{"m", std::nullopt, "Q8_0", "-", std::nullopt, "a"}, "m-Q8_0:a", "m-Q8_0.gguf", "m-Q8_0.gguf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.modelInfo.key(), c.key);
        EXPECT_EQ(c.modelInfo.fileName(), c.fileName);
        EXPECT_EQ(c.modelInfo.identifierFileName(), c.identifierFileName);
    }
}

TEST(ModelSpecTest, DownloadedUnderEitherNameAndWithItsAdapter) {
    const testing::TempDir folder;
    const auto touch = [](const std::filesystem::path& path) {
        // An ofstream doesn't create missing directories, and the adapter's may not exist yet.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "gguf";
    };
    ModelSpec modelInfo{"Qwen3-1.7B-Base", "Qwen3-1.7B", "i1-Q4_K_M", ".", 1, std::nullopt};
    EXPECT_FALSE(modelInfo.isDownloaded(folder.path()));
    touch(folder.path() / modelInfo.identifierFileName());  // as the server names it
    EXPECT_TRUE(modelInfo.isDownloaded(folder.path()));
    // With the server-named file gone, the next check can succeed only through the local name.
    std::filesystem::remove(folder.path() / modelInfo.identifierFileName());
    touch(folder.path() / modelInfo.fileName());
    EXPECT_TRUE(modelInfo.isDownloaded(folder.path()));

    modelInfo.adapter = "style";
    // The model file is still in place, so the missing adapter alone makes this false.
    EXPECT_FALSE(modelInfo.isDownloaded(folder.path()));
    touch(ModelRepository::adapterDirectoryPath(folder.path(), modelInfo.identifier) / "style.gguf");
    EXPECT_TRUE(modelInfo.isDownloaded(folder.path()));
}

TEST(ModelSpecTest, TheLastCandidateNeedsNothing) {
    const auto& candidates = ModelSpec::recommendationCandidates();
    // ASSERT, because back() and front() below are undefined on an empty vector.
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates.back().minimumMemoryGB, 0.0);
    EXPECT_EQ(candidates.back().recommendedCPUTier, CPUTier::low);
    EXPECT_EQ(candidates.front().model.key(), "gemma-4-E4B-UD-Q5_K_XL");
}

}  // namespace
}  // namespace quillet
