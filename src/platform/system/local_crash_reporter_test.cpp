/*
 * Exercises the crash reporter with real processes: forked children die by a signal, and the test
 * process then starts a reporter on the same folder and checks what it is told. Other tests place
 * record files by hand or keep to one process. The fixture gathers reports in one vector that
 * grows over the starts of a test, so a count of one after a second start shows that nothing was
 * reported twice. A forked child has its own copy of that vector, so its reports must come back
 * another way.
 */
#include "platform/system/local_crash_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "build_config.h"
#include "platform/concurrency/thread_queue.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class LocalCrashReporterTest : public sim::SimTest {
protected:
    std::vector<CrashEvent> reported;

    // Records are collected inside start, so reported is already filled when this returns.
    std::shared_ptr<LocalCrashReporter> startReporter() {
        auto reporter = std::make_shared<LocalCrashReporter>();
        reporter->start([this](CrashReporterOptions& options) {
            options.onCrashedLastRun = [this](const CrashEvent& event) { reported.push_back(event); };
        });
        return reporter;
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The record files in the folder, of every process.
    static std::vector<std::filesystem::path> recordFiles() {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception. Names that still have their leading dot are not counted.
        for (const auto& entry : std::filesystem::directory_iterator(LocalCrashReporter::recordsFolder(), error)) {
            if (entry.path().filename().string().starts_with("record")) files.push_back(entry.path());
        }
        return files;
    }
    static std::filesystem::path recordOf(pid_t pid) {
        for (const auto& path : recordFiles()) {
            // The closing dash keeps process 12 from matching a file of process 123.
            if (path.filename().string().starts_with("record-" + std::to_string(pid) + "-")) return path;
        }
        return {};
    }
};

[[noreturn]] void crashNow() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::abort();  // the sanitizer's own handler takes SIGSEGV
#else
    // volatile keeps the compiler from dropping the store; abort below ends the process should the
    // store not fault.
    volatile int* nothing = nullptr;
    *nothing = 1;
    std::abort();
#endif
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Has to match what crashNow raises in the same build.
constexpr int kCrashSignal = SIGABRT;
#else
constexpr int kCrashSignal = SIGSEGV;
#endif

// volatile, so the compiler cannot take the recursion for endless and must read it at each level.
volatile bool gDeeper = true;

// Runs the thread's stack out; each frame keeps a kilobyte of its own.
[[gnu::noinline]] int overflowTheStack(volatile char* above) {
    volatile char frame[1024];
    frame[0] = above ? static_cast<char>(above[0] + 1) : 0;
    if (!gDeeper) return frame[0];
    // The addition after the call keeps this from being a tail call, which could reuse one frame
    // and never use the stack up.
    return overflowTheStack(frame) + frame[1];
}

TEST_F(LocalCrashReporterTest, ACrashedChildsRecordIsReportedOnceAtTheNextStart) {
    // Forked, not re-run: the child must write under this test's home folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child dies with its reporter open, so close never removes the file, and the end of the
    // process frees the lock. That leaves exactly what a crashed run leaves.
    ASSERT_EXIT(
        {
            auto reporter = startReporter();
            reporter->addBreadcrumb(BreadcrumbLevel::info, "Retention.Launch",
                                    BreadcrumbData{{"typed", "secret words"}});
            reporter->addBreadcrumb(BreadcrumbLevel::info, "Retention.Heartbeat", std::nullopt);
            crashNow();
        },
        ::testing::KilledBySignal(kCrashSignal), "");

    const std::vector<std::filesystem::path> files = recordFiles();
    ASSERT_EQ(files.size(), 1u) << "the child's";
    const std::string record = read(files[0]);
    EXPECT_NE(record.find("signal " + std::to_string(kCrashSignal) + "\n"), std::string::npos) << record;
    // One string checks three things: both categories are there, oldest first, and the end line
    // follows them directly.
    EXPECT_NE(record.find("breadcrumb Retention.Launch\nbreadcrumb Retention.Heartbeat\nend\n"), std::string::npos)
        << record;
    EXPECT_EQ(record.find("secret"), std::string::npos) << "breadcrumb data never goes to disk";
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(LocalCrashReporter::recordsFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto next = startReporter();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].eventId.size(), 32u);
    EXPECT_NE(record.find("event " + reported[0].eventId + "\n"), std::string::npos);
    ASSERT_TRUE(reported[0].timestamp.has_value());
    // 1.6e9 seconds after 1970 falls in September 2020, so a zero or badly split time would fail
    // here.
    EXPECT_GT(reported[0].timestamp->timeIntervalSince1970, 1.6e9);
    EXPECT_NE(next->eventId(), reported[0].eventId);
    EXPECT_FALSE(std::filesystem::exists(files[0])) << "removed once reported";
    next->close();
    EXPECT_TRUE(recordFiles().empty()) << "a run without a crash leaves nothing";

    // The first start removed the child's record and close removed its own, so this start has
    // nothing to collect.
    startReporter()->close();
    EXPECT_EQ(reported.size(), 1u) << "a record is reported once";
}

// The handler runs on an alternate stack, which each thread of the runtime has of its own: a
// thread whose stack ran out still leaves a record.
TEST_F(LocalCrashReporterTest, AStackOverflowOnARuntimeThreadLeavesARecord) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer takes the overflow";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    // The overflow happens on the queue's thread while the child's main thread only pauses, so the
    // signal alone can end the process.
    ASSERT_EXIT(
        {
            auto reporter = startReporter();
            const auto queue = detail::ThreadQueue::started("overflow");
            queue->enqueue([] { (void)overflowTheStack(nullptr); });
            for (;;) ::pause();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::vector<std::filesystem::path> files = recordFiles();
    ASSERT_EQ(files.size(), 1u) << "the record of the crashed child";
    // 11 is SIGSEGV on Linux, written out here as it appears in the file.
    EXPECT_NE(read(files[0]).find("signal 11\n"), std::string::npos);
    startReporter()->close();
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(LocalCrashReporterTest, TornOrForeignRecordsAreRemovedWithoutAReport) {
    // The smallest record parseRecord accepts: nine digits after the point, 32 hex digits in the
    // event line, and no breadcrumbs.
    const std::string whole = "quillet-crash 1 " QUILLET_VERSION
                              "\nsignal 11\ntime 1700000000.000000000\nevent 0123456789abcdef0123456789abcdef\nend\n";
    // Cutting 4 characters removes exactly the end line and its line break, so all the lines
    // before it are still valid. The other build differs in its first line alone, and the last
    // case has text where parseRecord expects the end of the file.
    const struct {
        const char* name;
        std::string text;
        bool reported;
    } cases[] = {
        {"whole", whole, true},
        {"torn before the end", whole.substr(0, whole.size() - 4), false},
        {"torn inside the event", whole.substr(0, 80), false},
        {"another build", "quillet-crash 1 0.0.0-other" + whole.substr(whole.find('\n')), false},
        {"garbage", "\x01\x02 not a record", false},
        {"empty (a clean exit)", "", false},
        {"text after the end", whole + "more", false},
    };
    // Left by an ended process, and the one file of earlier versions.
    for (const char* name : {"record-1-1700000000", "record"}) {
        // Process 1 is running on a Linux system, yet its file is collected: the lock decides
        // whether a process has ended, not the number in the name.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            // The vector would otherwise carry reports over from the case before.
            reported.clear();
            const std::filesystem::path left = LocalCrashReporter::recordsFolder() / name;
            std::filesystem::create_directories(left.parent_path());
            // The temporary stream is closed at the end of the statement, so the text is in the
            // file before the reporter starts.
            std::ofstream(left, std::ios::binary) << c.text;
            auto reporter = startReporter();
            EXPECT_EQ(reported.size(), c.reported ? 1u : 0u);
            if (c.reported) {
                EXPECT_EQ(reported[0].eventId, "0123456789abcdef0123456789abcdef");
                EXPECT_DOUBLE_EQ(reported[0].timestamp->timeIntervalSince1970, 1700000000.0);
            }
            EXPECT_FALSE(std::filesystem::exists(left)) << "the old record is gone";
            ASSERT_TRUE(reporter->recordPath());
            EXPECT_EQ(recordFiles(), std::vector<std::filesystem::path>{*reporter->recordPath()});
            // Nothing is written before a signal arrives, which is why an empty file counts as no
            // crash.
            EXPECT_EQ(read(*reporter->recordPath()), "") << "this run's file is empty";
            reporter->close();
        }
    }
}

TEST_F(LocalCrashReporterTest, AWholeRecordWaitsForAStartThatReportsIt) {
    const std::filesystem::path left = LocalCrashReporter::recordsFolder() / "record-1-1700000000";
    std::filesystem::create_directories(left.parent_path());
    std::ofstream(left, std::ios::binary) << "quillet-crash 1 " QUILLET_VERSION
                                             "\nsignal 6\ntime 1700000000.000000000\n"
                                             "event 0123456789abcdef0123456789abcdef\nend\n";
    // An empty configure leaves no crash callback, so collectEndedRecords closes the whole record
    // and keeps it for the next start.
    LocalCrashReporter silent;
    silent.start({});
    silent.close();
    EXPECT_TRUE(std::filesystem::exists(left)) << "nobody to report it to";
    startReporter()->close();
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(left));
}

// Each link the desktop opens starts another process with its own reporter. One that comes and
// goes while the first still runs leaves the first one's record alone, and the first one's
// crash is reported by the next start of any process.
TEST_F(LocalCrashReporterTest, AProcessThatCrashesAfterAnotherCameAndWentIsReportedOnce) {
    // Over ready the first process says that its reporter has started; over go the test tells it
    // to crash.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    // A plain fork, because the first process must stay alive while the second comes and goes, and
    // ASSERT_EXIT waits for its child to end.
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        auto reporter = startReporter();
        reporter->addBreadcrumb(BreadcrumbLevel::info, "Retention.Launch", std::nullopt);
        char byte = 'r';
        // _exit leaves without running the test program's own cleanup in the child. An ordinary
        // exit here fails the WIFSIGNALED check below.
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        if (::read(go[0], &byte, 1) != 1) ::_exit(3);
        crashNow();
    }
    ::close(ready[1]);
    ::close(go[0]);
    // Should the test stop early, the first process does not wait for ever.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{first};
    char byte = 0;
    // Waits until start has returned in the first process, so its record file has its final name
    // and is locked. Should that process die early, read returns 0 and the test fails instead of
    // hanging, as the write end is closed here.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_FALSE(recordOf(first).empty());

    // The second process reports nothing: the first one runs.
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        // The number of reports travels back as the exit status, since the vector filled here is
        // the child's copy.
        startReporter()->close();
        ::_exit(static_cast<int>(reported.size()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "crashes the second one reported";
    EXPECT_TRUE(recordOf(second).empty()) << "its own file went with it";
    // The second start could not lock this file, so it neither read nor removed it.
    ASSERT_FALSE(recordOf(first).empty()) << "the first one's file is left alone";

    byte = 'g';
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    // Already waited for: the Reaper must not signal a process identifier that may have been given
    // to another process.
    reaper.pid = 0;
    ::close(ready[0]);
    ::close(go[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), kCrashSignal);

    startReporter()->close();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].eventId.size(), 32u);
    startReporter()->close();
    EXPECT_EQ(reported.size(), 1u) << "once";
    EXPECT_TRUE(recordFiles().empty());
}

TEST_F(LocalCrashReporterTest, ASecondReporterLeavesTheFirstOnesRecordAlone) {
    auto first = startReporter();
    auto second = startReporter();
    // start sets enabled_ before it tries to claim the handlers, so the second reporter runs in
    // memory with no record path.
    EXPECT_TRUE(second->isEnabled());
    EXPECT_FALSE(second->recordPath());
    ASSERT_TRUE(first->recordPath());
    EXPECT_TRUE(std::filesystem::exists(*first->recordPath())) << "the first one's file stays";
    second->close();
    first->close();
}

TEST_F(LocalCrashReporterTest, KeepsTheLastBreadcrumbsAndErrorsInMemory) {
    LocalCrashReporter reporter;
    // Neither this nor the error below is kept: the count of 25 further down would otherwise be
    // 26.
    reporter.addBreadcrumb(BreadcrumbLevel::info, "before start", std::nullopt);
    reporter.captureError(std::runtime_error("before start"));
    reporter.start([](CrashReporterOptions& options) {
        options.initialScope = [](CrashReporterScope scope) {
            scope.setTag("bundle_identifier", "app.quillet.Quillet");
            return scope;
        };
    });
    EXPECT_TRUE(reporter.isEnabled());
    EXPECT_EQ(reporter.tags().at("bundle_identifier"), "app.quillet.Quillet");
    for (int i = 0; i < 105; ++i) reporter.addBreadcrumb(BreadcrumbLevel::info, "e" + std::to_string(i), std::nullopt);
    for (int i = 0; i < 25; ++i) reporter.captureError(std::runtime_error("error " + std::to_string(i)));
    const auto trail = reporter.breadcrumbs();
    ASSERT_EQ(trail.size(), LocalCrashReporter::kBreadcrumbLimit);
    // 105 breadcrumbs with room for 100 push out e0 to e4.
    EXPECT_EQ(trail.front().category, "e5");
    EXPECT_EQ(trail.back().category, "e104");
    EXPECT_EQ(reporter.capturedErrorCount(), 25u);
    ASSERT_EQ(reporter.latestErrors().size(), LocalCrashReporter::kErrorLimit);
    EXPECT_EQ(reporter.latestErrors().back(), "error 24");
    reporter.close();
    EXPECT_FALSE(reporter.isEnabled());
}

}  // namespace
}  // namespace quillet
