/*
 * Tests the system log from both ends: Logger entries are read back from a recording sink, and the
 * descriptor sinks write into a pipe whose text is compared. A ScopedInstall puts the recorder in
 * place through SystemLog::install and, as it goes out of scope, gives back the sink that was
 * there. The default-sink tests change QUILLET_LOG_STDERR for the whole process and put the
 * earlier value back before they end.
 */
#include "platform/system/system_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/installed.h"

namespace quillet {
namespace {

TEST(SystemLogTest, LoggerCarriesSubsystemAndCategoryToTheInstalledSink) {
    auto recorder = std::make_shared<RecordingLogSink>();
    const ScopedInstall scope(&SystemLog::install, recorder);

    Logger logger("app.quillet.Quillet", "general");
    logger.log(OSLogType::error, "disk full");
    // An empty message still makes an entry of its own.
    logger.log(OSLogType::fault, "");

    std::vector<RecordingLogSink::Entry> expected{
        {"app.quillet.Quillet", "general", OSLogType::error, "disk full"},
        {"app.quillet.Quillet", "general", OSLogType::fault, ""},
    };
    EXPECT_EQ(recorder->entries(), expected);
}

TEST(SystemLogTest, DisabledTypeIsReportedAndNotWritten) {
    auto recorder = std::make_shared<RecordingLogSink>();
    const ScopedInstall scope(&SystemLog::install, recorder);
    recorder->setEnabled(OSLogType::debug, false);

    Logger logger("s", "c");
    EXPECT_FALSE(logger.isEnabled(OSLogType::debug));
    EXPECT_TRUE(logger.isEnabled(OSLogType::info));
    logger.log(OSLogType::debug, "dropped");
    EXPECT_TRUE(recorder->entries().empty());
}

TEST(SystemLogTest, ScopeRestoresThePreviousSink) {
    auto outer = std::make_shared<RecordingLogSink>();
    const ScopedInstall outerScope(&SystemLog::install, outer);
    {
        auto inner = std::make_shared<RecordingLogSink>();
        const ScopedInstall innerScope(&SystemLog::install, inner);
        Logger("s", "c").log(OSLogType::error, "inner");
        EXPECT_EQ(inner->entries().size(), 1u);
    }
    // The inner scope has ended, so this entry goes to outer. The size of 1 also shows that
    // "inner" did not arrive there, since outer would then hold 2 entries.
    Logger("s", "c").log(OSLogType::error, "outer");
    ASSERT_EQ(outer->entries().size(), 1u);
    EXPECT_EQ(outer->entries()[0].message, "outer");
}

TEST(SystemLogTest, StderrSinkWritesOneLinePerEntry) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StderrLogSink sink(fds[1]);
    // The message's own newline goes through unchanged, so this one entry takes up two lines of
    // output.
    sink.write("app.quillet.Quillet", "general", OSLogType::error, "multi\nline");
    ::close(fds[1]);
    std::string out(256, '\0');
    // One read suffices, as the whole text is already in the pipe and is shorter than 256 bytes.
    ssize_t n = ::read(fds[0], out.data(), out.size());
    ::close(fds[0]);
    ASSERT_GT(n, 0);
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, "app.quillet.Quillet [general] error: multi\nline\n");
}

TEST(SystemLogTest, ErrorSinkWritesErrorsAndFaultsOnly) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StderrErrorLogSink sink(fds[1]);
    for (OSLogType type : {OSLogType::default_, OSLogType::info, OSLogType::debug}) EXPECT_FALSE(sink.isEnabled(type));
    EXPECT_TRUE(sink.isEnabled(OSLogType::error));
    EXPECT_TRUE(sink.isEnabled(OSLogType::fault));
    // Written without asking isEnabled first: write has to drop the info entry itself.
    sink.write("s", "c", OSLogType::info, "dropped");
    sink.write("s", "c", OSLogType::error, "kept");
    sink.write("s", "c", OSLogType::fault, "kept too");
    ::close(fds[1]);
    std::string out(256, '\0');
    ssize_t n = ::read(fds[0], out.data(), out.size());
    ::close(fds[0]);
    ASSERT_GT(n, 0);
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, "s [c] error: kept\ns [c] fault: kept too\n");
}

TEST(SystemLogTest, WithoutALogSocketErrorsGoToStandardError) {
    struct stat st {};
    if (::stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode)) GTEST_SKIP() << "this machine has a log socket";
    const char* old = std::getenv("QUILLET_LOG_STDERR");
    // Copied, because changing the environment may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::unsetenv("QUILLET_LOG_STDERR");
    auto sink = SystemLog::makeDefaultSink();
    if (old) ::setenv("QUILLET_LOG_STDERR", saved.c_str(), 1);
    EXPECT_NE(dynamic_cast<StderrErrorLogSink*>(sink.get()), nullptr);
}

TEST(SystemLogTest, EnvironmentSelectsStandardError) {
    const char* old = std::getenv("QUILLET_LOG_STDERR");
    std::string saved = old ? old : "";
    ::setenv("QUILLET_LOG_STDERR", "1", 1);
    auto sink = SystemLog::makeDefaultSink();
    EXPECT_NE(dynamic_cast<StderrLogSink*>(sink.get()), nullptr);
    ::setenv("QUILLET_LOG_STDERR", "0", 1);
    sink = SystemLog::makeDefaultSink();
    // Depending on the machine this is the syslog sink or the one for errors and faults. The
    // latter holds a StderrLogSink as a member and does not derive from it, so the cast gives null
    // for both.
    EXPECT_EQ(dynamic_cast<StderrLogSink*>(sink.get()), nullptr);
    if (old) {
        ::setenv("QUILLET_LOG_STDERR", saved.c_str(), 1);
    } else {
        ::unsetenv("QUILLET_LOG_STDERR");
    }
}

TEST(SystemLogTest, TypeNames) {
    EXPECT_EQ(describe(OSLogType::default_), "default");
    EXPECT_EQ(describe(OSLogType::info), "info");
    EXPECT_EQ(describe(OSLogType::debug), "debug");
    EXPECT_EQ(describe(OSLogType::error), "error");
    EXPECT_EQ(describe(OSLogType::fault), "fault");
}

}  // namespace
}  // namespace quillet
