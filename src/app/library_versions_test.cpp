/*
 * Checks that each listed library gives a non-empty version, and that the first entry is
 * llama.cpp's with its commit, so that entry has to keep its place.
 */
#include "app/library_versions.h"

#include <ggml.h>
#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(LinkedLibraryVersions, NameEveryLibraryAndLlamaCppsCommit) {
    const auto versions = linkedLibraryVersions();
    ASSERT_FALSE(versions.empty());
    for (const auto& [name, version] : versions) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(version.empty());
        // The SQLCipher query falls back to "unknown", so a query that gives no version fails
        // here.
        EXPECT_EQ(version.find("unknown"), std::string::npos);
    }
    EXPECT_EQ(versions.front().first, "llama.cpp (ggml)");
    EXPECT_EQ(versions.front().second, std::string(ggml_version()) + " (commit " + ggml_commit() + ")");
    EXPECT_GE(std::string(ggml_commit()).size(), 7u);
}

}  // namespace
}  // namespace quillet
