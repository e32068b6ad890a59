/*
 * Checks the low-power reading against small fake profile folders, covering the wanted word with
 * and without a line end, other words, an empty file and no file.
 */
#include "platform/system/sysfs_platform_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

TEST(SysfsPlatformProfileTest, OnlyTheLowPowerProfileCounts) {
    struct Case {
        std::optional<std::string> contents;  // none: no file
        bool lowPower;
    };
    const Case cases[] = {
        {"low-power\n", true}, {"low-power", true}, {"balanced\n", false}, {"performance\n", false},
        {"quiet\n", false},    {"", false},         {std::nullopt, false},
    };
    for (const Case& c : cases) {
        testing::TempDir root;
        // The ofstream is a temporary, so the file is flushed and closed by the end of this
        // statement, before isLowPower opens it.
        if (c.contents) std::ofstream(root.path() / "platform_profile") << *c.contents;
        EXPECT_EQ(SysfsPlatformProfile::isLowPower(root.path()), c.lowPower) << c.contents.value_or("<missing>");
    }
    testing::TempDir unreadable;
    fs::create_directories(unreadable.path() / "platform_profile");
    EXPECT_FALSE(SysfsPlatformProfile::isLowPower(unreadable.path())) << "a folder where the file should be";
}

}  // namespace
}  // namespace quillet
