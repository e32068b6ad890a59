/*
 * These tests run the file helpers on real files in a temporary folder and compare the folder's
 * names and contents afterwards. The set-aside tests share a fixture that builds a request with
 * three candidate names and a move function that logs each source name and can refuse one. The
 * others plant leftover temporary files under chosen process ids, or read the backup mark straight
 * from the extended attribute, so that the helpers are not checked only against themselves.
 */
#include "platform/system/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A failed assertion here leaves only this helper; the test that called it runs on.
void make(const fs::path& path, std::string_view content) { ASSERT_FALSE(atomicWrite(path, std::string(content))); }

std::string contents(const fs::path& path) {
    // An unreadable file gives "<missing>", which an empty file, giving "", cannot be confused
    // with.
    auto bytes = readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

// A process id that no process has: one that just ended and was reaped.
pid_t endedProcess() {
    // The child leaves by _exit so that it neither runs exit handlers nor flushes its copy of the
    // test's output buffers. The parent must wait for it: an unreaped child still holds its
    // process id.
    const pid_t child = ::fork();
    if (child == 0) _exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class SetAsideFileTest : public ::testing::Test {
protected:
    SetAsideRequest request(std::vector<std::string> suffixes = {"-wal", "-shm"}) {
        SetAsideRequest r;
        r.file = file;
        r.companionSuffixes = std::move(suffixes);
        // Attempts 0, 1 and 2 give aside-0.db to aside-2.db; attempt 3 gives none, which ends the
        // search.
        r.candidate = [this](int attempt) -> std::optional<fs::path> {
            if (attempt > 2) return std::nullopt;
            return dir.path() / ("aside-" + std::to_string(attempt) + ".db");
        };
        // The name is logged before the refusal, so a refused move is in the log too. The refusal
        // looks at the source name, so a move back from an "aside-" name is let through.
        r.move = [this](const fs::path& from, const fs::path& to) {
            moves.push_back(from.filename().string());
            if (refuse && from.filename() == *refuse) {
                throw fs::filesystem_error("refused", from, to, std::make_error_code(std::errc::io_error));
            }
            fs::rename(from, to);
        };
        return r;
    }

    testing::TempDir dir;
    // Must stay declared after dir, since members are initialised in that order and this one reads
    // dir.
    fs::path file = dir.path() / "main.db";
    std::vector<std::string> moves;
    std::optional<std::string> refuse;
};

TEST_F(SetAsideFileTest, CompanionsMoveFirstAndAFreeNameHasNoCompanionEither) {
    make(file, "main");
    make(dir.path() / "main.db-wal", "log");
    make(dir.path() / "aside-0.db", "earlier");
    // This makes aside-1 taken although aside-1.db itself does not exist, so aside-2 is the first
    // free name. main.db has no "-shm" here, hence two moves and not three.
    make(dir.path() / "aside-1.db-shm", "earlier companion");
    const SetAsideResult result = setAsideFile(request());
    EXPECT_EQ(result.location, dir.path() / "aside-2.db");
    EXPECT_EQ(moves, (std::vector<std::string>{"main.db-wal", "main.db"}));
    ASSERT_EQ(result.moved.size(), 2u);
    EXPECT_EQ(result.moved[0].second, dir.path() / "aside-2.db-wal");
    EXPECT_EQ(contents(dir.path() / "aside-2.db"), "main");
    EXPECT_EQ(contents(dir.path() / "aside-2.db-wal"), "log");
    EXPECT_EQ(contents(dir.path() / "aside-0.db"), "earlier");
    EXPECT_EQ(contents(dir.path() / "aside-1.db-shm"), "earlier companion");
}

TEST_F(SetAsideFileTest, AFailedMovePutsBackWhatMovedAndIsThrown) {
    make(file, "main");
    make(dir.path() / "main.db-wal", "log");
    make(dir.path() / "main.db-shm", "index");
    // The first round fails after "-wal" has moved, the second after both companions have. Both
    // rounds use the same folder, so the second also needs the first to have put everything back.
    for (const char* refused : {"main.db-shm", "main.db"}) {
        SCOPED_TRACE(refused);
        refuse = refused;
        std::vector<std::string> failed;
        auto r = request();
        r.moveFailed = [&](const fs::path& from, const std::exception&) { failed.push_back(from.filename().string()); };
        EXPECT_THROW(setAsideFile(r), fs::filesystem_error);
        EXPECT_EQ(failed, std::vector<std::string>{refused});
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"main.db", "main.db-shm", "main.db-wal"}));
    }
}

TEST_F(SetAsideFileTest, NoFreeNameMovesNothing) {
    make(file, "main");
    for (int i = 0; i < 3; ++i) make(dir.path() / ("aside-" + std::to_string(i) + ".db"), "taken");
    EXPECT_THROW(setAsideFile(request({})), fs::filesystem_error);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(contents(file), "main");
}

TEST_F(SetAsideFileTest, CompanionsAloneMoveWhenTheFileIsGone) {
    make(dir.path() / "main.db-wal", "log");
    const SetAsideResult result = setAsideFile(request());
    EXPECT_EQ(moves, std::vector<std::string>{"main.db-wal"});
    EXPECT_EQ(contents(result.location.string() + "-wal"), "log");
    // The location is the name that was chosen, aside-0.db here, even though no file was moved to
    // it.
    EXPECT_FALSE(fs::exists(result.location));
}

TEST(AbandonedTemporaryFilesTest, OnlyThoseOfEndedWritersGoUnlessNoOtherWriterCanExist) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "items.json";
    make(file, "current");
    const std::string ended = "items.json.tmp-" + std::to_string(endedProcess()) + ".123";
    // The parent process stands for another writer that is still running.
    const std::string running = "items.json.tmp-" + std::to_string(::getppid()) + ".456";
    const std::string own = "items.json.tmp-" + std::to_string(::getpid()) + ".789";
    // The last two must survive both calls: "tmp-x" lacks the process id and number that the
    // others carry, and "other.json" is a different file's.
    for (const std::string& name :
         {ended, running, own, std::string("items.json.tmp-x"), std::string("other.json.tmp-1.2")}) {
        make(dir.path() / name, "every item");
    }

    removeAbandonedTemporaryFiles(file);
    std::vector<std::string> kept{"items.json", own, running, "items.json.tmp-x", "other.json.tmp-1.2"};
    // Sorted as text like names() does, because the order of the two process ids differs from run
    // to run.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(dir.path()), kept);
    removeAbandonedTemporaryFiles(file, true);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"items.json", "items.json.tmp-x", "other.json.tmp-1.2"}));
    EXPECT_EQ(contents(file), "current");
}

std::string backupAttribute(const std::filesystem::path& path) {
    char value[16];
    // The attribute has no terminating zero, so the returned length bounds the string.
    const ssize_t length = ::getxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value);
    return length < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(length));
}

// The mark is the freedesktop attribute, so that backup tools that know it skip the file.
TEST(FilesTest, ExcludedFromBackupIsTheFreedesktopAttribute) {
    const testing::TempDir dir;
    const auto file = dir.path() / "history.db";
    ASSERT_FALSE(atomicWrite(file, std::string("x")));
    // Tries a harmless attribute first: where the file system supports none, the mark cannot be
    // kept and the test has nothing to check.
    if (::setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP) {
        GTEST_SKIP() << "the temp directory's file system keeps no user attributes";
    }
    EXPECT_FALSE(isExcludedFromBackup(file));

    setExcludedFromBackup(file, true);
    EXPECT_EQ(backupAttribute(file), "false");
    EXPECT_TRUE(isExcludedFromBackup(file));

    // Clearing the mark removes the attribute; it does not write "true".
    setExcludedFromBackup(file, false);
    EXPECT_EQ(backupAttribute(file), "<none>");
    EXPECT_FALSE(isExcludedFromBackup(file));

    // Another program's "true" means the file is backed up.
    ASSERT_EQ(::setxattr(file.c_str(), "user.xdg.robots.backup", "true", 4, 0), 0);
    EXPECT_FALSE(isExcludedFromBackup(file));
}

}  // namespace
}  // namespace quillet
