/*
 * Exercises DLS from arming to the end of a capture, mostly on a runtime whose clock moves only
 * when a test advances it. A relaunch is played by building a second DLS over the same path: the
 * first hands on just its file and the end date in DiagnosticsSettings. Results are checked both
 * in memory, through a copy of the state, and on disk, through the class's own reader or a
 * separate decoder. The last tests leave the fixture to append from real threads and to read the
 * header on a simulated machine.
 */
#include "diagnostics/logging/diagnostic_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/capture_key.h"
#include "diagnostics/logging/log.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/codecs/zstd.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/bundle.h"
#include "platform/system/files.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> entriesOf(const DLS& capture) {
    // state() returns a copy, so it is taken once: both iterators below must come from the same
    // deque.
    const auto entries = capture.state().entries;
    return {entries.begin(), entries.end()};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The capture file opened by hand: sealed data around one zstd frame of the lines.
std::optional<std::string> openCaptureFile(const std::filesystem::path& path) {
    // Decodes without readCaptureFile, so the written format is checked independently of the
    // class's own reader.
    const auto sealed = readFile(path);
    const auto key = CaptureKey::key();
    if (!sealed || !key) return std::nullopt;
    const auto frame = aesOpen(*key, *sealed);
    if (!frame) return std::nullopt;
    const Bytes plain = Zstd::decompress(*frame);
    return std::string(plain.begin(), plain.end());
}

void writeCaptureFile(const std::filesystem::path& path, std::string_view text) {
    // Uses the key that readCaptureFile asks for, so a DLS over this path can open the file.
    const auto sealed = aesSeal(*CaptureKey::key(), Zstd::compress(bytesOf(text), 7));
    ASSERT_TRUE(sealed);
    // atomicWrite gives an error or nothing, hence false for success.
    ASSERT_FALSE(atomicWrite(path, *sealed));
}

void setModificationTime(const std::filesystem::path& path, double secondsSince1970) {
    timespec times[2];
    // Sets the access and the modification time, in whole seconds. Cutting the fraction can only
    // make the file look older, by less than a second.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secondsSince1970);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class DLSTest : public ::testing::Test {
protected:
    // The end date outlives a DLS object, so it is cleared on both sides of a test; one left
    // behind would make the next launch start capturing.
    void SetUp() override { DiagnosticsSettings::removeCaptureEndDate(); }
    void TearDown() override { DiagnosticsSettings::removeCaptureEndDate(); }

    // A new launch of the program: a fresh capture over the same file and store.
    std::unique_ptr<DLS> launch() { return std::make_unique<DLS>(file_); }

    double now() const { return runtime_.secondsSince1970(); }

    // Arms as the start-diagnostics command does, then relaunches and resumes.
    std::unique_ptr<DLS> armAndRelaunch() {
        // The temporary DLS is gone at the end of this statement, as the old process would be.
        // What reaches the second one is the stored end date.
        launch()->prepareCapture();
        auto capture = launch();
        capture->resumeAtLaunch();
        return capture;
    }

    ManualRuntime runtime_;
    testing::TempDir temp_;
    // Declared after temp_, because its initializer reads the folder's path.
    std::filesystem::path file_ = temp_.path() / "capture.sealed";
};

TEST_F(DLSTest, AppendNeedsARunningCaptureAndText) {
    auto idle = launch();
    idle->append("EVENT", "ignored");
    EXPECT_TRUE(entriesOf(*idle).empty());

    auto capture = armAndRelaunch();
    capture->append("INFO", "");
    EXPECT_EQ(entriesOf(*capture).size(), 1u);  // the header alone
    // Line times count from the resume, so an advance of two seconds shows as [2.000].
    runtime_.advance(2s);
    capture->append(DLS::kEventLabel, "typed");
    EXPECT_EQ(entriesOf(*capture).back(), "[2.000] EVENT: typed");
}

TEST_F(DLSTest, ArmingStoresTheEndDateAndDeletesTheOldFile) {
    writeCaptureFile(file_, "old");
    auto capture = launch();
    capture->prepareCapture();
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_FALSE(capture->isCapturing());
    // Exact equality works because the manual clock has not moved since arming.
    EXPECT_EQ(DiagnosticsSettings::captureEndDate(), Date{now() + 600});
}

TEST_F(DLSTest, RelaunchCapturesAndWritesASealedFile) {
    auto capture = armAndRelaunch();
    ASSERT_TRUE(capture->isCapturing());
    const auto entries = entriesOf(*capture);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind("=== Quillet ", 0), 0u) << entries[0];
    // The header alone makes the capture dirty, before any line is appended.
    EXPECT_TRUE(capture->state().dirty);

    capture->append("INFO", "hello");
    // Stops 100 ms short of the 3 s tick, to show that appending does not write by itself; the
    // next advance reaches the tick.
    runtime_.advance(2900ms);
    EXPECT_FALSE(std::filesystem::exists(file_));
    runtime_.advance(100ms);
    ASSERT_TRUE(std::filesystem::exists(file_));
    struct stat st {};
    ::stat(file_.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(openCaptureFile(file_), joined(entriesOf(*capture)));
    EXPECT_EQ(capture->readCaptureFile(), entriesOf(*capture));
    EXPECT_FALSE(capture->state().dirty);
}

TEST_F(DLSTest, FinalFlushWritesAtOnce) {
    auto capture = armAndRelaunch();
    capture->append("ERROR", "bye");
    capture->finalFlush();
    EXPECT_EQ(capture->readCaptureFile(), entriesOf(*capture));
}

TEST_F(DLSTest, ResumeAfterRestartKeepsEarlierLinesBehindANewHeader) {
    auto first = armAndRelaunch();
    first->append("INFO", "a");
    first->append("INFO", "b");
    runtime_.advance(3s);
    const auto earlier = entriesOf(*first);
    first->append("INFO", "after the last write");  // lost with the restart
    // Destroying the capture does not flush, so the line added after the 3 s tick never reaches
    // the file.
    first.reset();

    runtime_.advance(60s);
    auto second = launch();
    second->resumeAtLaunch();
    const auto entries = entriesOf(*second);
    // The earlier file holds three lines (header, a, b). The new header in front and the separator
    // behind make five.
    ASSERT_EQ(entries.size(), earlier.size() + 2);
    EXPECT_EQ(entries[0].rfind("=== Quillet ", 0), 0u);
    // The old header stays among the earlier lines; it is not replaced by the new one.
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end() - 1), earlier);
    EXPECT_EQ(entries.back(), DLS::kResumeSeparator);
    std::size_t bytes = 0;
    for (const auto& e : entries) bytes += e.size();
    EXPECT_EQ(second->state().byteCount, bytes);

    // The stop timer keeps the end date armed at the start: 600 s after arming.
    runtime_.advance(600s - 63s - 1ms);
    EXPECT_TRUE(second->isCapturing());
    runtime_.advance(2ms);
    EXPECT_FALSE(second->isCapturing());
}

TEST_F(DLSTest, EarlierFileReadsBackWithItsEmptyLastLine) {
    // Arming has to come first, since it deletes the capture file.
    launch()->prepareCapture();
    writeCaptureFile(file_, "a\nb\n");
    auto capture = launch();
    capture->resumeAtLaunch();
    const auto entries = entriesOf(*capture);
    // Header, "a", "b", the empty text after the final newline, and the separator.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()),
              (std::vector<std::string>{"a", "b", "", DLS::kResumeSeparator}));
}

TEST_F(DLSTest, UnreadableEarlierFileGivesTheHeaderAlone) {
    launch()->prepareCapture();
    ASSERT_FALSE(atomicWrite(file_, bytesOf("not sealed data at all, not even close to it")));
    auto capture = launch();
    capture->resumeAtLaunch();
    // No separator either: it is added only when earlier lines were read.
    EXPECT_EQ(entriesOf(*capture).size(), 1u);
}

TEST_F(DLSTest, CaptureEndsAtTheEndDateAndKeepsItsFile) {
    auto capture = armAndRelaunch();
    capture->append("INFO", "x");
    runtime_.advance(599s);
    EXPECT_TRUE(capture->isCapturing());
    // The stop timer fires here and flushes once more, which is why the file matches memory below.
    runtime_.advance(1s);
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_EQ(DiagnosticsSettings::captureEndDate(), std::nullopt);
    EXPECT_EQ(capture->readCaptureFile(), entriesOf(*capture));
    EXPECT_TRUE(capture->hasCapture());

    // No more timer work after the end.
    const auto written = std::filesystem::last_write_time(file_);
    // Long enough for ten more ticks if the chain were still running. The file's time comes from
    // the file system, not the manual clock, so a rewrite would show.
    runtime_.advance(30s);
    EXPECT_EQ(std::filesystem::last_write_time(file_), written);

    // Restarted: the lines in memory are gone, the file still counts.
    auto restarted = launch();
    restarted->resumeAtLaunch();
    EXPECT_FALSE(restarted->isCapturing());
    EXPECT_FALSE(restarted->hasEntries());
    EXPECT_TRUE(restarted->hasCapture());
}

TEST_F(DLSTest, LaunchWithoutAFutureEndDate) {
    struct Case {
        const char* name;
        std::optional<double> endOffset;  // from now; none: no end date stored
        double fileAge;
        bool fileKept;
    };
    // The first case pins the boundary: an end date equal to now does not capture. The last is one
    // second over the 86,400 s a finished file is kept, and the second shows that an end date just
    // passed does not spare an old file.
    const Case cases[] = {
        {"end date exactly now", 0.0, 3600, true},
        {"end date passed, old file", -1.0, 2 * 86400, false},
        {"no end date, young file", std::nullopt, 3600, true},
        {"no end date, old file", std::nullopt, 86401, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because a case may have deleted it.
        writeCaptureFile(file_, "lines");
        setModificationTime(file_, now() - c.fileAge);
        // Cases without an offset rely on the one before having left no end date, which the check
        // below confirms.
        if (c.endOffset) DiagnosticsSettings::setCaptureEndDate(Date{now() + *c.endOffset});

        auto capture = launch();
        capture->resumeAtLaunch();
        EXPECT_FALSE(capture->isCapturing());
        EXPECT_EQ(DiagnosticsSettings::captureEndDate(), std::nullopt);
        EXPECT_EQ(std::filesystem::exists(file_), c.fileKept);
    }
}

TEST_F(DLSTest, StopAfterSupportRequestEndsEverything) {
    auto capture = armAndRelaunch();
    capture->append("INFO", "x");
    runtime_.advance(3s);
    ASSERT_TRUE(std::filesystem::exists(file_));

    capture->stopAfterSupportRequest();
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_FALSE(capture->hasEntries());
    EXPECT_EQ(DiagnosticsSettings::captureEndDate(), std::nullopt);
    // The delete is only queued by the call above, so the queue must run before the file is looked
    // for.
    runtime_.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file_));
    capture->append("INFO", "late");
    // Passes three flush intervals: neither an old timer nor the late line may bring the file
    // back.
    runtime_.advance(10s);
    EXPECT_FALSE(std::filesystem::exists(file_));

    auto next = launch();
    next->resumeAtLaunch();
    EXPECT_FALSE(next->isCapturing());
}

TEST_F(DLSTest, CapDropsTheOldestLinesPastOnePointFiveMegabytes) {
    struct Case {
        std::size_t total;  // byteCount the second line brings
        bool headerKept;
    };
    const Case cases[] = {{DLS::kMaximumBytes, true}, {DLS::kMaximumBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        auto capture = armAndRelaunch();
        // Measured, because the header's length varies with the version and system texts.
        const std::size_t header = capture->state().byteCount;
        // "[0.000] EVENT: " is 15 bytes. The clock stands still, so append builds the same prefix
        // and the total comes out exact to the byte.
        const std::size_t prefix = DLS::formatLine(0, "EVENT", "").size();
        capture->append("EVENT", std::string(c.total - header - prefix, 'x'));
        // At exactly 1,500,000 bytes both lines stay; one byte more and the header is dropped,
        // leaving the second line alone.
        EXPECT_EQ(entriesOf(*capture).size(), c.headerKept ? 2u : 1u);
        EXPECT_EQ(capture->state().byteCount, c.headerKept ? c.total : c.total - header);
        capture->stopAfterSupportRequest();
    }
}

TEST_F(DLSTest, LineLongerThanTheCapIsCutAndStaysAlone) {
    auto capture = armAndRelaunch();
    capture->append("EVENT", "older");
    capture->append("EVENT", std::string(2'000'000, 'z'));
    auto entries = entriesOf(*capture);
    // The long line fills the cap by itself, so the header and "older" are both pushed out.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size(), DLS::kMaximumBytes);
    EXPECT_EQ(entries[0].rfind("[0.000] EVENT: zzz", 0), 0u);
    EXPECT_EQ(capture->state().byteCount, DLS::kMaximumBytes);

    // Cut on a scalar boundary, never inside a character.
    std::string wide;
    for (int i = 0; i < 1'000'000; ++i) wide += "\xC3\xA9";  // é
    capture->append("EVENT", wide);
    entries = entriesOf(*capture);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_LE(entries[0].size(), DLS::kMaximumBytes);
    // The ASCII prefix is 15 bytes and each é takes 2, so 1,499,985 bytes remain, an odd number.
    // The cut falls one byte short of the cap rather than through the last é.
    EXPECT_GE(entries[0].size(), DLS::kMaximumBytes - 1);
    EXPECT_TRUE(unicode::isValidUtf8(entries[0]));
}

TEST_F(DLSTest, FailedWriteIsRetriedAtTheNextTick) {
    const auto folder = temp_.path() / "later";
    auto capture = std::make_unique<DLS>(folder / "capture.sealed");
    // Deleting a file in a folder that does not exist is harmless here: the removal reports
    // through an error code.
    capture->prepareCapture();
    capture = std::make_unique<DLS>(folder / "capture.sealed");
    capture->resumeAtLaunch();
    capture->append("INFO", "x");
    runtime_.advance(3s);
    EXPECT_TRUE(capture->state().dirty);  // the folder is missing: the write failed

    std::filesystem::create_directories(folder);
    // Nothing is appended in between, so this write happens only because the failed one set dirty
    // again.
    runtime_.advance(3s);
    EXPECT_EQ(capture->readCaptureFile(), entriesOf(*capture));
    EXPECT_FALSE(capture->state().dirty);
}

TEST_F(DLSTest, OnlyTheSharedCaptureOpensTheLogGate) {
    auto capture = armAndRelaunch();
    ASSERT_TRUE(capture->isCapturing());
    EXPECT_FALSE(DLS::shared().isCapturing());
    // Counts how often the message is built. A capture is running, but launch() leaves
    // drivesLogGate false, so the gate stays closed and the function must not be called.
    int built = 0;
    Log::log(LogLevel::debug, [&] {
        ++built;
        return "x";
    });
    EXPECT_EQ(built, 0);
}

TEST(DLSThreadsTest, LinesFromManyThreadsAllReachTheFile) {
    ThreadedRuntime runtime;
    testing::TempDir temp;
    // Set directly instead of through prepareCapture, so that this one object can resume at once.
    DiagnosticsSettings::setCaptureEndDate(Date{Clock::secondsSince1970() + 600});
    DLS capture(temp.path() / "capture.sealed");
    capture.resumeAtLaunch();

    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&capture, t] {
            for (int i = 0; i < kLines; ++i) capture.append("INFO", "thread " + std::to_string(t));
        });
    }
    for (auto& thread : threads) thread.join();
    // All threads have been joined, so this flush sees every line they added.
    capture.finalFlush();
    // Only the count is checked, as the order between threads is not fixed: one header and 4 × 500
    // lines make 2001, far too small to reach the cap.
    EXPECT_EQ(capture.readCaptureFile().size(), 1u + kThreads * kLines);
    // Also removes the stored end date, which no fixture does for this test.
    capture.stopAfterSupportRequest();
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// The header line reads the bundle and the machine's facts where everything else does.
TEST(DLSHeaderTest, NamesTheBuildAndTheMachine) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim.system().setOperatingSystemVersionString("Version 15.5 (Build 24F74)");
    // 8192.5 MiB in all; the shift by 20 bits in header() leaves 8192.
    sim.system().setPhysicalMemory((8ull << 30) + (1ull << 19));  // the fraction of a MiB dropped
    const testing::TempDir temp;
    const std::string header = DLS(temp.path() / "capture.sealed").header();
    const auto info = Bundle::main().infoDictionary();
    // The versions are read from the bundle, so the test holds when they change.
    const std::string expectedStart = "=== Quillet " + *info.at("CFBundleShortVersionString").getIf<std::string>() +
                                      " (" + *info.at("CFBundleVersion").getIf<std::string>() +
                                      ") | Version 15.5 (Build 24F74) | Apple M2 Pro | 8192 MB | ";
    EXPECT_EQ(header.substr(0, expectedStart.size()), expectedStart) << header;
    // The time before this ending is left unchecked.
    EXPECT_EQ(header.substr(header.size() - 4), " ===");
}

}  // namespace
}  // namespace quillet
