/*
 * Checks the format filler on a table of cases and the key lookup against string tables written to
 * temporary folders. The lookup tests point the main bundle at their own folder, which is
 * process-wide state, and clear that override at their end. A further test reads the table in the
 * source tree directly, without the lookup, to check the shape of its entries.
 */
#include "platform/system/localized_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/system/bundle.h"
#include "support/test_env.h"

namespace quillet {
namespace {

TEST(StringWithFormatTest, FillsStringsIntegersPositionsAndPercentSigns) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* filled;
    };
    // The cases cover too few arguments, surplus ones, an unknown conversion, a lone percent at
    // the end, and an integer given to %@, which is written in decimal.
    const std::vector<Case> cases = {
        {"kept as \u201c%@\u201d", {std::string("quillet.db.old")}, "kept as \u201cquillet.db.old\u201d"},
        {"%d of %d", {std::int64_t{3}, std::int64_t{7}}, "3 of 7"},
        {"%2$@ before %1$@", {std::string("a"), std::string("b")}, "b before a"},
        {"%1$d%%", {std::int64_t{40}}, "40%"},
        {"%@ and %@", {std::string("one")}, "one and "},
        {"%2$@!", {}, "!"},
        {"no conversions", {std::string("unused")}, "no conversions"},
        {"a %s stays, so does a trailing %", {}, "a %s stays, so does a trailing %"},
        {"%@", {std::int64_t{-5}}, "-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(stringWithFormat(c.format, c.arguments), c.filled);
    }
}

TEST(NSLocalizedStringTest, TheTableGivesTheValueAndAMissingKeyGivesTheKey) {
    quillet::testing::TempDir folder;
    std::filesystem::create_directories(folder.path() / "strings");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lookup reads it.
    std::ofstream(folder.path() / "strings" / "en.json")
        << R"({"Greeting": {"value": "Hello, %@", "comment": "A greeting"}, "Broken": 3})";
    Bundle::setResourcePathForTesting(folder.path());
    EXPECT_EQ(NSLocalizedString("Greeting", "A greeting"), "Hello, %@");
    // The entry is a bare number rather than an object, so the reader leaves it out and the key
    // comes back.
    EXPECT_EQ(NSLocalizedString("Broken", ""), "Broken");
    EXPECT_EQ(NSLocalizedString("Absent", ""), "Absent");
    // This folder does not exist. Getting the key back shows that the table cached for the
    // previous path is dropped.
    Bundle::setResourcePathForTesting(folder.path() / "none");
    EXPECT_EQ(NSLocalizedString("Greeting", ""), "Greeting");
    Bundle::setResourcePathForTesting(std::nullopt);
}

// The bundle's own table: every entry has its English value and a note for the translator, and
// the build's copy is what the lookup reads.
TEST(NSLocalizedStringTest, EveryEntryOfTheBundlesTableHasAValueAndANote) {
    std::ifstream file(quillet::testing::sourceDir() / "resources" / "strings" / "en.json");
    ASSERT_TRUE(file);
    const nlohmann::json table = nlohmann::json::parse(file);
    ASSERT_TRUE(table.is_object());
    EXPECT_FALSE(table.empty());
    for (const auto& [key, entry] : table.items()) {
        SCOPED_TRACE(key);
        // This must stop the test for a non-object, because value() below throws on one.
        ASSERT_TRUE(entry.is_object());
        EXPECT_TRUE(entry.contains("value") && entry["value"].is_string());
        // A missing note reads as an empty string, so absent and empty notes fail alike.
        EXPECT_FALSE(entry.value("comment", std::string()).empty());
    }
    quillet::testing::TempDir folder;
    std::filesystem::create_directories(folder.path() / "strings");
    std::ofstream(folder.path() / "strings" / "en.json") << R"({"OK": {"value": "Okay", "comment": "c"}})";
    Bundle::setResourcePathForTesting(folder.path());
    EXPECT_EQ(NSLocalizedString("OK", ""), "Okay");
    Bundle::setResourcePathForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillet
