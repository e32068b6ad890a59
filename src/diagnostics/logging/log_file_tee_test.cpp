/*
 * Exercises the file tee on real temporary folders under a hand-driven clock, so the five-second
 * flush is tested without waiting. Jobs run when a test drives the runtime or when close or
 * currentFilePath waits on the queue, which is why a file can be read right after them. A
 * recording sink catches the failures that the tee reports to the system log. The last test swaps
 * in real threads to check that concurrent lines are neither lost nor mixed.
 */
#include "diagnostics/logging/log_file_tee.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"
#include "platform/system/directories.h"
#include "platform/system/system_log.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are, so sizes compare exactly; a missing file reads as an
// empty string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const std::filesystem::path& path) {
    // Zeroed first, so a path that can't be read gives mode 0 and fails the comparison.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Sets whole seconds for both access and modification time. A failed assertion ends only this
// helper; the calling test goes on and is marked failed.
void setModificationTime(const std::filesystem::path& path, double secondsSince1970) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secondsSince1970);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The temporary stream closes at the end of the statement, so no late write can disturb a
// modification time set afterwards.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

constexpr double kDay = 86400;

class LogFileTeeTest : public ::testing::Test {
protected:
    // `enabled_` is read through the fixture at each write, so a test may switch it after making
    // the tee; the folder is copied into its closure.
    std::unique_ptr<LogFileTee> makeTee(std::filesystem::path directory) {
        return std::make_unique<LogFileTee>(LogFileTee::Options{
            [directory] { return directory; },
            [this] { return enabled_; },
            [](Date) { return 3600; },
        });
    }

    // Uses the clock as it stands now with the same offset as makeTee, so call it before advancing
    // past the second in which the file was opened.
    std::filesystem::path expectedPath(const std::filesystem::path& directory) const {
        return directory / LogFileTee::fileName(Date{runtime_.secondsSince1970()}, 3600, ::getpid());
    }

    // Comes first so that a runtime exists before any tee is made; write drops lines without one.
    // The tees are locals of the tests and are gone before it is destroyed.
    ManualRuntime runtime_;
    testing::TempDir temp_;
    std::filesystem::path dir_ = temp_.path() / "Logs" / "app.quillet.Quillet";
    bool enabled_ = true;
    std::shared_ptr<RecordingLogSink> systemLog_ = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> scope_{&SystemLog::install, systemLog_};
};

// The negative case has an offset of -12600 seconds: 08:38:22 UTC less 3:30 is 05:08:22. Zero is
// written as Z and not as +00-00.
TEST_F(LogFileTeeTest, FileNameFromClockZoneAndProcess) {
    const Date date{1797323902};  // 2026-12-15 08:38:22 UTC
    struct Case {
        int offset;
        pid_t pid;
        const char* name;
    };
    const Case cases[] = {
        {3600, 4242, "Quillet-2026-12-15T09-38-22+01-00-p4242.log"},
        {0, 4242, "Quillet-2026-12-15T08-38-22Z-p4242.log"},
        {-(3 * 3600 + 1800), 1, "Quillet-2026-12-15T05-08-22-03-30-p1.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogFileTee::fileName(date, c.offset, c.pid), c.name);
}

// Covers no preference, a blank one, a tilde with and without a path after it, and an absolute
// path with spaces around it.
TEST_F(LogFileTeeTest, DirectoryFromPreference) {
    const auto fallback = FileManager::defaultManager().url(SearchPathDirectory::logs) / "app.quillet.Quillet";
    EXPECT_EQ(LogFileTee::logDirectory(std::nullopt), fallback);
    EXPECT_EQ(LogFileTee::logDirectory(std::string(" \n ")), fallback);
    EXPECT_EQ(LogFileTee::logDirectory(std::string("  ~/My Logs \n")), NSHomeDirectory() / "My Logs");
    EXPECT_EQ(LogFileTee::logDirectory(std::string("~")), NSHomeDirectory());
    EXPECT_EQ(LogFileTee::logDirectory(std::string(" /var/tmp/q ")), std::filesystem::path("/var/tmp/q"));
}

TEST_F(LogFileTeeTest, OffTouchesNothing) {
    enabled_ = false;
    auto tee = makeTee(dir_);
    tee->write("dropped");
    runtime_.advance(10s);
    EXPECT_FALSE(std::filesystem::exists(dir_));
    // No job is left waiting even after the clock passed the flush delay, so the line was refused
    // before it reached the queue.
    EXPECT_EQ(runtime_.pendingJobs(), 0u);
}

TEST_F(LogFileTeeTest, FirstLineMakesAPrivateFileAndArrivesWithinFiveSeconds) {
    auto tee = makeTee(dir_);
    tee->write("hello");
    // Runs the append but leaves the clock alone, so the file now exists and is empty while the
    // line waits in the buffer.
    runtime_.runUntilIdle();
    const auto path = expectedPath(dir_);
    EXPECT_EQ(tee->currentFilePath(), path);
    EXPECT_EQ(modeOf(dir_), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readText(path), "");
    // Stops 100 ms short of the flush delay to show that the line isn't written early; the next
    // step lands exactly on five seconds.
    runtime_.advance(4900ms);
    EXPECT_EQ(readText(path), "");
    runtime_.advance(100ms);
    EXPECT_EQ(readText(path), "hello\n");
}

TEST_F(LogFileTeeTest, BufferIsWrittenAtOnceFromSixtyFourKibibytes) {
    struct Case {
        std::size_t totalBytes;
        std::size_t writtenAtOnce;
    };
    // 65536 bytes are sixteen full lines and meet the threshold. 65535 end in a line of 4095 and
    // stay buffered. With 4096 more, the sixteenth line triggers the flush and the seventeenth
    // waits for the timer.
    const Case cases[] = {{65536, 65536}, {65535, 0}, {65536 + 4096, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.totalBytes);
        testing::TempDir temp;
        auto tee = makeTee(temp.path());
        // Lines of 4096 bytes with their line feeds, the last one shorter.
        std::size_t left = c.totalBytes;
        while (left > 0) {
            const std::size_t line = std::min<std::size_t>(left, 4096);
            // One byte less than the share, because write adds the line feed; the loop condition
            // keeps `line` at 1 or more.
            tee->write(std::string(line - 1, 'x'));
            left -= line;
        }
        runtime_.runUntilIdle();
        // Taken before the clock moves, since five seconds later the expected name would be
        // another one.
        const auto path = expectedPath(temp.path());
        EXPECT_EQ(readText(path).size(), c.writtenAtOnce);
        runtime_.advance(5s);
        EXPECT_EQ(readText(path).size(), c.totalBytes);
    }
}

// 100,001 bytes with the line feed pass the threshold in a single append, so no timer is needed
// and the message isn't split.
TEST_F(LogFileTeeTest, OneLargeMessageIsWrittenAtOnce) {
    auto tee = makeTee(dir_);
    tee->write(std::string(100000, 'y'));
    runtime_.runUntilIdle();
    EXPECT_EQ(readText(expectedPath(dir_)), std::string(100000, 'y') + "\n");
}

TEST_F(LogFileTeeTest, EmptyMessageIsAnEmptyLine) {
    auto tee = makeTee(dir_);
    tee->write("");
    tee->write("next");
    tee->close();
    EXPECT_EQ(readText(expectedPath(dir_)), "\nnext\n");
}

// Only the first entry meets all the conditions: prefix, .log ending, directly in the folder, not
// hidden, and eight days old against a limit of seven. Each other entry misses one.
TEST_F(LogFileTeeTest, PruningGoesByNameExtensionAndModificationTime) {
    std::filesystem::create_directories(dir_ / "sub");
    // Ages are counted from the manual clock, the one the expected file name uses, and not from
    // the machine's time.
    const double now = runtime_.secondsSince1970();
    struct Case {
        const char* name;
        double age;
        bool removed;
    };
    const Case cases[] = {
        {"Quillet-old.log", 8 * kDay, true},      {"Quillet-recent.log", 6 * kDay, false},
        {"Quillet-old.txt", 8 * kDay, false},     {"Other-old.log", 8 * kDay, false},
        {"sub/Quillet-old.log", 8 * kDay, false}, {".Quillet-hidden.log", 8 * kDay, false},
    };
    for (const auto& c : cases) {
        touch(dir_ / c.name);
        setModificationTime(dir_ / c.name, now - c.age);
    }
    // Opening the first file of a launch prunes.
    auto tee = makeTee(dir_);
    tee->write("line");
    runtime_.runUntilIdle();
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir_ / c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::exists(expectedPath(dir_)));
}

// close forgets the open file, so each following line opens again; whether that continues the old
// file depends solely on the second in its name.
TEST_F(LogFileTeeTest, CloseFinishesTheFileAndTheNextLineStartsAnother) {
    auto tee = makeTee(dir_);
    tee->write("a");
    tee->close();
    const auto first = expectedPath(dir_);
    EXPECT_EQ(readText(first), "a\n");
    EXPECT_EQ(tee->currentFilePath(), std::nullopt);

    // Within the same second the name repeats and the lines are appended.
    tee->write("b");
    tee->close();
    EXPECT_EQ(readText(first), "a\nb\n");

    // One second is the smallest step that changes the name, as the stamp has no fraction.
    runtime_.advance(1s);
    tee->write("c");
    tee->close();
    const auto second = expectedPath(dir_);
    EXPECT_NE(first, second);
    EXPECT_EQ(readText(first), "a\nb\n");
    EXPECT_EQ(readText(second), "c\n");
}

// Each line tries to open again and reports its own failure. A refused line sets no timer, so ten
// more seconds add no third entry.
TEST_F(LogFileTeeTest, DirectoryThatCannotBeMadeReportsEachLine) {
    std::filesystem::create_directories(dir_.parent_path());
    touch(dir_);  // a file where the folder should be
    auto tee = makeTee(dir_);
    tee->write("one");
    tee->write("two");
    runtime_.advance(10s);
    const auto entries = systemLog_->entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.type, OSLogType::error);
        EXPECT_EQ(e.message.rfind("Failed to open log file tee: ", 0), 0u) << e.message;
    }
    // The file blocking the folder's place must come through untouched.
    EXPECT_EQ(readText(dir_), "x");
}

TEST_F(LogFileTeeTest, FailedWriteDropsTheBatchAndReopensAtTheNextLine) {
    std::filesystem::create_directories(dir_);
    const auto path = expectedPath(dir_);
    // The link has the very name the tee will open, so opening succeeds and the failure comes at
    // the write. Pruning passes it by because its target is no regular file.
    std::filesystem::create_symlink("/dev/full", path);  // every write fails: no space left

    auto tee = makeTee(dir_);
    tee->write("lost");
    // Runs the append and then the timer's flush, which fails; until then the line was merely
    // buffered and nothing was reported.
    runtime_.advance(5s);
    const auto entries = systemLog_->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message.rfind("Failed to write log file tee: ", 0), 0u) << entries[0].message;
    EXPECT_EQ(tee->currentFilePath(), std::nullopt);

    // The next line opens a fresh file (five seconds on, so under another name).
    tee->write("kept");
    tee->close();
    // Still the one earlier report, so reopening and writing the second line caused no new
    // failure.
    EXPECT_EQ(systemLog_->entries().size(), 1u);
    EXPECT_EQ(readText(expectedPath(dir_)), "kept\n");
}

TEST(LogFileTeeThreadsTest, LinesFromManyThreadsStayWhole) {
    // Declared before the tee, as is the folder, so both outlive the tee and its queue when the
    // test ends.
    ThreadedRuntime runtime;
    testing::TempDir temp;
    LogFileTee tee(LogFileTee::Options{[&] { return temp.path(); }, [] { return true; }, [](Date) { return 0; }});
    // 8000 lines of 101 bytes make 808,000 bytes, more than twelve times the flush threshold, so
    // flushes happen while threads are still writing.
    constexpr int kThreads = 4, kLines = 2000;
    const std::string line(100, 'q');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLines; ++i) tee.write(line);
        });
    }
    for (auto& thread : threads) thread.join();
    // Must come before close, which clears the path; it also waits for the queue, so the file has
    // been opened by then.
    const auto path = tee.currentFilePath();
    tee.close();
    ASSERT_TRUE(path);
    std::istringstream in(readText(*path));
    int count = 0;
    // A torn or interleaved line fails the comparison at once, and the total below catches lines
    // lost or added.
    for (std::string got; std::getline(in, got); ++count) ASSERT_EQ(got, line);
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace quillet
