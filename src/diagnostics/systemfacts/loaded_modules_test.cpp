/*
 * Checks the path rewriting case by case, then the list, joined text and digest built from given
 * paths, and last the shared instance of the running test process. The first two need nothing from
 * the machine; the last depends on where the test executable lies.
 */
#include "diagnostics/systemfacts/loaded_modules.h"

#include <gtest/gtest.h>

#include "platform/system/process.h"

namespace quillet {
namespace {

TEST(LoadedModulesTest, RewritePath) {
    struct Case {
        const char* path;
        const char* bundle;
        const char* home;
        const char* rewritten;
    };
    // The rows pin the order of the rules (bundle, temporary folders, home) and their edges: a
    // folder's own path, a sibling with a longer name, missing levels and folders that are not
    // given.
    const Case cases[] = {
        {"/Applications/Q.app/Contents/Frameworks/S.framework/S", "/Applications/Q.app", "/Users/me",
         "$APP/Contents/Frameworks/S.framework/S"},
        // The bundle rule comes first, even inside a temporary folder.
        {"/private/var/folders/ab/cd/T/Q.app/lib.dylib", "/private/var/folders/ab/cd/T/Q.app", "/Users/me",
         "$APP/lib.dylib"},
        {"/private/var/folders/ab/cd1234/T/x.dylib", "/Applications/Q.app", "/Users/me", "$TMP/T/x.dylib"},
        {"/var/folders/ab", "/Applications/Q.app", "/Users/me", "$TMP/"},
        {"/var/folders/ab/", "", "", "$TMP/"},
        {"/var/folders/ab/cd/", "", "", "$TMP/"},
        {"/var/folders/", "", "", "$TMP/"},
        // A sibling whose name extends the bundle's is not inside it.
        {"/Applications/Q.app2/lib.dylib", "/Applications/Q.app", "/Users/me", "/Applications/Q.app2/lib.dylib"},
        {"/Applications/Q.app", "/Applications/Q.app", "/Users/me", "/Applications/Q.app"},
        {"/Users/me/Library/x.dylib", "/Applications/Q.app", "/Users/me", "~/Library/x.dylib"},
        {"/Users/meander/x.dylib", "/Applications/Q.app", "/Users/me", "/Users/meander/x.dylib"},
        {"/Users/me/x.dylib", "", "/", "/Users/me/x.dylib"},  // a home of "/" rewrites nothing
        {"/usr/lib/libSystem.B.dylib", "", "", "/usr/lib/libSystem.B.dylib"},
    };
    for (const auto& c : cases) {
        // The original path is printed on failure, as it tells the rows apart.
        EXPECT_EQ(LoadedModules::rewritePath(c.path, c.bundle, c.home), c.rewritten) << c.path;
    }
}

TEST(LoadedModulesTest, TheSameSetInAnyOrderGivesTheSameDigest) {
    const LoadedModules first({"/usr/lib/b.dylib", "/app/bin/quillet", std::nullopt, "/home/u/lib/a.so"}, "/app/bin",
                              "/home/u");
    // The same modules in another order and without the nameless entry.
    const LoadedModules second({"/home/u/lib/a.so", "/usr/lib/b.dylib", "/app/bin/quillet"}, "/app/bin", "/home/u");
    // Ascending by byte value: "$" is 24, "/" is 2F and "~" is 7E in hexadecimal, so bundle paths
    // come first and home paths last.
    EXPECT_EQ(first.modules(), (std::vector<std::string>{"$APP/quillet", "/usr/lib/b.dylib", "~/lib/a.so"}));
    EXPECT_EQ(first.joined(), "$APP/quillet\n/usr/lib/b.dylib\n~/lib/a.so");
    // Four entries went in; the one without a name is not counted.
    EXPECT_EQ(first.count(), 3u);
    EXPECT_EQ(first.digest(), second.digest());
    EXPECT_EQ(first.digest().size(), 64u);
    EXPECT_NE(first.digest(), LoadedModules({"/usr/lib/b.dylib"}, "", "").digest());

    // A list without modules is valid and still has a digest.
    const LoadedModules none({}, "/app", "/home/u");
    EXPECT_EQ(none.joined(), "");
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");  // of ""
}

TEST(LoadedModulesOnThisMachine, TheExecutableIsAmongTheModules) {
    const auto& modules = LoadedModules::shared();
    const auto exe = currentExecutablePath();
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(exe);
    // Expects the executable directly in the folder that Bundle::main() reports, with no subfolder
    // between.
    const std::string inBundle = "$APP/" + exe->filename().string();
    EXPECT_NE(std::find(modules.modules().begin(), modules.modules().end(), inBundle), modules.modules().end());
    EXPECT_GT(modules.count(), 1u);
    // Comparing addresses, not contents, shows that no second instance was built.
    EXPECT_EQ(&modules, &LoadedModules::shared());  // computed once
    std::printf("  %zu modules, digest %s\n", modules.count(), modules.digest().c_str());
}

}  // namespace
}  // namespace quillet
