#include "platform/system/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_env.h"

namespace quillet {
namespace {

class BundleResources : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "emoji" / "nested.bin");
        std::ofstream(folder_.path() / "emoji" / "list.bin") << "x";
        std::ofstream(folder_.path() / "top.txt") << "y";
        std::ofstream(folder_.path() / "bare") << "z";
        Bundle::setResourcePathForTesting(folder_.path());
    }
    void TearDown() override { Bundle::setResourcePathForTesting(std::nullopt); }

    testing::TempDir folder_;
};

TEST_F(BundleResources, FindsExistingFilesOnly) {
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.resourcePath(), folder_.path());
    EXPECT_EQ(bundle.url("list", "bin", "emoji"), folder_.path() / "emoji" / "list.bin");
    EXPECT_EQ(bundle.url("top", "txt"), folder_.path() / "top.txt");
    EXPECT_EQ(bundle.url("bare", ""), folder_.path() / "bare");
    EXPECT_EQ(bundle.url("list", "bin"), std::nullopt);  // not in the top folder
    EXPECT_EQ(bundle.url("absent", "bin", "emoji"), std::nullopt);
    EXPECT_EQ(bundle.url("nested", "bin", "emoji"), std::nullopt);  // a folder, not a file
}

TEST_F(BundleResources, NamesThatWouldLeaveTheFolderFindNothing) {
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.url("../top", "txt", "emoji"), std::nullopt);
    EXPECT_EQ(bundle.url("list", "bin", "../emoji"), std::nullopt);
    EXPECT_EQ(bundle.url("emoji/list", "bin"), std::nullopt);
    EXPECT_EQ(bundle.url("top", "txt", ".."), std::nullopt);
    EXPECT_EQ(bundle.url("", "txt"), std::nullopt);
}

TEST(Bundle, ResourcesLieBesideTheExecutableWithoutAnOverride) {
    const Bundle& bundle = Bundle::main();
    ASSERT_FALSE(bundle.bundlePath().empty());
    EXPECT_EQ(bundle.resourcePath(), bundle.bundlePath() / "resources");
}

}  // namespace
}  // namespace quillet
