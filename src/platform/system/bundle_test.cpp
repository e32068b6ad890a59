/*
 * Checks resource lookup, build number parsing, version text and entitlements, mostly through the
 * main bundle with an override in place. The resource tests share a fixture that points the
 * resource path at a temporary folder, and the others install dictionaries for the length of a
 * scope. Since the overrides belong to the whole process, each test has to leave none behind, and
 * some tests check the values that return afterwards.
 */
#include "platform/system/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "foundation/installed.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Lays out a small resource tree and makes it the resource folder for each test. The tree holds a
// file in a subfolder, one at the top, one without an extension, and a folder whose name looks
// like a file's.
class BundleResources : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "emoji" / "nested.bin");
        std::ofstream(folder_.path() / "emoji" / "list.bin") << "x";
        std::ofstream(folder_.path() / "top.txt") << "y";
        std::ofstream(folder_.path() / "bare") << "z";
        Bundle::setResourcePathForTesting(folder_.path());
    }
    // Without this the override would outlive the temporary folder, and the test that expects
    // resources beside the executable would see the old path.
    void TearDown() override { Bundle::setResourcePathForTesting(std::nullopt); }

    testing::TempDir folder_;
};

TEST_F(BundleResources, FindsExistingFilesOnly) {
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.resourcePath(), folder_.path());
    EXPECT_EQ(bundle.url("list", "bin", "emoji"), folder_.path() / "emoji" / "list.bin");
    EXPECT_EQ(bundle.url("top", "txt"), folder_.path() / "top.txt");
    // An empty extension adds no dot, so the file sought is "bare" and not "bare.".
    EXPECT_EQ(bundle.url("bare", ""), folder_.path() / "bare");
    EXPECT_EQ(bundle.url("list", "bin"), std::nullopt);  // not in the top folder
    EXPECT_EQ(bundle.url("absent", "bin", "emoji"), std::nullopt);
    EXPECT_EQ(bundle.url("nested", "bin", "emoji"), std::nullopt);  // a folder, not a file
}

TEST_F(BundleResources, NamesThatWouldLeaveTheFolderFindNothing) {
    const Bundle& bundle = Bundle::main();
    // Followed literally, this path would reach the existing top.txt, so finding nothing shows
    // that the name itself is refused and not that the file is missing. The same holds for
    // "emoji/list" below.
    EXPECT_EQ(bundle.url("../top", "txt", "emoji"), std::nullopt);
    EXPECT_EQ(bundle.url("list", "bin", "../emoji"), std::nullopt);
    EXPECT_EQ(bundle.url("emoji/list", "bin"), std::nullopt);
    EXPECT_EQ(bundle.url("top", "txt", ".."), std::nullopt);
    EXPECT_EQ(bundle.url("", "txt"), std::nullopt);
}

// Relies on no resource override being set when it runs.
TEST(Bundle, ResourcesLieBesideTheExecutableWithoutAnOverride) {
    const Bundle& bundle = Bundle::main();
    ASSERT_FALSE(bundle.bundlePath().empty());
    EXPECT_EQ(bundle.resourcePath(), bundle.bundlePath() / "resources");
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Each row pairs a "CFBundleVersion" entry with the expected number. The two ends of the 64-bit
// range are included, since the negative end has no positive counterpart: 9223372036854775808
// parses only with a minus.
TEST(BundleBuild, TheBuildNumberParsesAsASignedDecimalOrNotAtAll) {
    struct Row {
        std::optional<PropertyList> version;
        std::optional<std::int64_t> build;
    };
    const std::vector<Row> rows = {
        {PropertyList(std::string("67")), 67},
        {PropertyList(std::string("+67")), 67},
        {PropertyList(std::string("-3")), -3},
        {PropertyList(std::string("007")), 7},
        {PropertyList(std::string("9223372036854775807")), 9223372036854775807},
        {PropertyList(std::string("-9223372036854775808")), std::numeric_limits<std::int64_t>::min()},
        {PropertyList(std::string("9223372036854775808")), std::nullopt},  // overflows
        {PropertyList(std::string("")), std::nullopt},
        {PropertyList(std::string("+")), std::nullopt},
        {PropertyList(std::string("1.4")), std::nullopt},
        {PropertyList(std::string(" 67")), std::nullopt},
        {PropertyList(std::string("67a")), std::nullopt},
        {PropertyList(std::int64_t{67}), std::nullopt},  // not text
        {std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        PropertyList::Dictionary info{{"CFBundleShortVersionString", PropertyList(std::string("2.1"))}};
        // A row without a version leaves the key out altogether, which tests an absent entry as
        // distinct from an empty text.
        if (row.version) info.emplace("CFBundleVersion", *row.version);
        // Declared inside the loop so that each row's dictionary is taken out again before the
        // next one goes in.
        const ScopedInstall installed(&Bundle::installInfoDictionary,
                                      std::make_shared<const PropertyList::Dictionary>(std::move(info)));
        // The -1 appears only in the failure message, standing for a row that expects none.
        EXPECT_EQ(Bundle::main().buildNumber(), row.build) << (row.build ? *row.build : -1);
        EXPECT_EQ(Bundle::main().shortVersionString(), "2.1");
    }
}

TEST(BundleBuild, TheShortVersionIsTextOrNothingAndTheBuildsOwnDictionaryComesBack) {
    {
        const ScopedInstall installed(&Bundle::installInfoDictionary,
                                      std::make_shared<const PropertyList::Dictionary>(PropertyList::Dictionary{
                                          {"CFBundleShortVersionString", PropertyList(std::int64_t{2})}}));
        EXPECT_FALSE(Bundle::main().shortVersionString());
        // The installed dictionary has no "CFBundleVersion", so a number here would mean the
        // lookup had fallen through to the build's own entries.
        EXPECT_FALSE(Bundle::main().buildNumber()) << "the override replaces the whole dictionary";
    }
    // The scope has closed, so this reads the build's own dictionary again. It needs the
    // configured build number to be a decimal that fits.
    EXPECT_EQ(Bundle::main().buildNumber(), std::stoll(QUILLET_BUILD_NUMBER));
}

// Checks for emptiness before and after the scope, so an install that isn't undone fails here.
TEST(Bundle, EntitlementsAreEmptyUnlessInstalled) {
    EXPECT_TRUE(Bundle::main().entitlements().empty());
    {
        const ScopedInstall installed(
            &Bundle::installEntitlements,
            std::make_shared<const PropertyList::Dictionary>(PropertyList::Dictionary{
                {"com.apple.developer.icloud-container-identifiers",
                 PropertyList(PropertyList::Array{PropertyList("iCloud.app.quillet.Quillet")})}}));
        EXPECT_TRUE(Bundle::main().entitlements().contains("com.apple.developer.icloud-container-identifiers"));
    }
    EXPECT_TRUE(Bundle::main().entitlements().empty());
}

}  // namespace
}  // namespace quillet
