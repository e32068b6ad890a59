/*
 * Tests the desktop folder lookup and tilde expansion against the real FileManager. Since that
 * code reads the environment on every call, the fixture points HOME at a temporary folder, unsets
 * the variables that would override it, and restores them all afterwards. Each desktop case writes
 * a user-dirs.dirs file and asks for the folder again. Changing the environment affects the whole
 * process, so these tests must not run in parallel threads.
 */
#include "platform/system/directories.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/system/files.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Sets an environment variable for the life of the object (none: unset) and restores it.
class ScopedEnv {
public:
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned. A variable that was unset is remembered as none, not as empty text.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, at the end of its own life.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> previous_;
};

// The real folders, as a program without QUILLET_HOME sees them, under a fake $HOME.
class DesktopDirectoryTest : public ::testing::Test {
protected:
    // Replaces any file from an earlier call, so one test can go through many contents. The
    // helpers return an error code, which converts to false on success.
    std::filesystem::path desktopWith(const std::string& userDirs) {
        EXPECT_FALSE(createDirectories(home_.path() / ".config"));
        EXPECT_FALSE(atomicWrite(home_.path() / ".config" / "user-dirs.dirs", userDirs));
        return FileManager::defaultManager().url(SearchPathDirectory::desktop);
    }

    // Declaration order matters: realHome_ reads home_ while it is being initialised, so home_
    // must come first. Destruction runs in reverse, so HOME is restored before the temporary
    // folder object goes away.
    testing::TempDir home_;
    ScopedEnv quilletHome_{"QUILLET_HOME", std::nullopt};
    ScopedEnv realHome_{"HOME", home_.path().string()};
    ScopedEnv configHome_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv desktopVariable_{"XDG_DESKTOP_DIR", std::nullopt};
};

TEST_F(DesktopDirectoryTest, ReadsTheDesktopFolderFromUserDirs) {
    const std::filesystem::path home = home_.path();
    struct Case {
        const char* name;
        std::string file;
        std::filesystem::path expected;
    };
    // Rejected values expect home / "Desktop", the last fallback, because the fixture leaves
    // XDG_DESKTOP_DIR unset.
    const Case cases[] = {
        {"relative to $HOME", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk top\"\n", "/srv/desk top"},
        {"among others, with comments",
         "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"
         "  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n#XDG_DESKTOP_DIR=\"/commented\"\n",
         home / "Bureau"},
        {"the last assignment wins", "XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", home / "b"},
        {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"\n", home / "say \"hi\""},
        {"$HOME alone is the home folder", "XDG_DESKTOP_DIR=\"$HOME/\"\n", home},
        {"a relative path is not taken", "XDG_DESKTOP_DIR=\"Desk\"\n", home / "Desktop"},
        {"unquoted is not taken", "XDG_DESKTOP_DIR=$HOME/Desk\n", home / "Desktop"},
        {"unterminated is not taken", "XDG_DESKTOP_DIR=\"$HOME/Desk\n", home / "Desktop"},
        {"another variable's prefix", "XDG_DESKTOP_DIRS=\"/elsewhere\"\n", home / "Desktop"},
        {"no entry", "", home / "Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopWith(c.file), c.expected);
    }
}

TEST_F(DesktopDirectoryTest, FollowsXdgConfigHomeAndFallsBackToTheEnvironment) {
    // No user-dirs.dirs has been written yet and the variable is unset, so this is the plain
    // default.
    EXPECT_EQ(FileManager::defaultManager().url(SearchPathDirectory::desktop), home_.path() / "Desktop");
    {
        // Lives only to the end of this block, after which the variable is unset again.
        const ScopedEnv variable("XDG_DESKTOP_DIR", "/from/environment");
        EXPECT_EQ(FileManager::defaultManager().url(SearchPathDirectory::desktop), "/from/environment");
        // The file, when it names the folder, is what the convention reads.
        EXPECT_EQ(desktopWith("XDG_DESKTOP_DIR=\"/from/file\"\n"), "/from/file");
    }
    const auto config = home_.path() / "elsewhere";
    ASSERT_FALSE(createDirectories(config));
    ASSERT_FALSE(atomicWrite(config / "user-dirs.dirs", std::string("XDG_DESKTOP_DIR=\"$HOME/Other\"\n")));
    // The file left in .config still names /from/file, so getting "Other" proves that the lookup
    // moved to the new configuration folder.
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
    EXPECT_EQ(FileManager::defaultManager().url(SearchPathDirectory::desktop), home_.path() / "Other");
}

TEST(ExpandTilde, OnlyALeadingTildeNamesAHome) {
    // Taken from the same function expandTilde uses, so the bare tilde cases hold whatever HOME or
    // QUILLET_HOME the tests run under.
    const std::filesystem::path home = NSHomeDirectory();
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"~", home},
        {"~/", home},
        {"~/Models/a b", home / "Models/a b"},
        {"/abs/~/x", "/abs/~/x"},
        {"rel/~", "rel/~"},
        {"", ""},
        {"~root/x", "/root/x"},
        {"~no-such-user-here/x", "~no-such-user-here/x"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(expandTilde(input), expected) << input;
}

}  // namespace
}  // namespace quillet
