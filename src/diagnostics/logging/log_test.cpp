#include "diagnostics/logging/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/cycle_counter.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log_file_tee.h"
#include "diagnostics/logging/log_message_filter.h"
#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/system_log.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

// Binary mode keeps line ends as written, so the comparisons are byte for byte. A file that cannot
// be opened reads as empty text.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shared sinks as the program has them, with the system log recorded.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { resetEverything(); }
    // The level override is dropped last, after the sinks are quiet, so that it does not carry
    // over into tests outside this fixture.
    void TearDown() override {
        resetEverything();
        Log::setMinimumLevelForTesting(std::nullopt);
    }

    // Order matters: the preferences go first, then the capture stops and queued work runs to its
    // end, and only then is the file closed and its directory emptied. The recorder is cleared
    // last, so entries made during the reset do not count for the next case. RoutingMatrix calls
    // this before each row as well.
    void resetEverything() {
        auto& prefs = MainAppPreferences::sharedInstance();
        for (const char* key : {DiagnosticsSettings::kLogFileEnabledKey, DiagnosticsSettings::kLogFilterPatternKey,
                                DiagnosticsSettings::kLogLevelKey}) {
            prefs.removeValue(key);
        }
        DLS::shared().stopAfterSupportRequest();
        runtime_.runUntilIdle();
        LogFileTee::shared().close();
        // A file reopened within the same second would be appended to: start each case afresh.
        std::error_code ec;
        // With the error code overload a directory that does not exist yet gives an empty loop
        // instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(LogFileTee::logDirectory(std::nullopt), ec)) {
            std::filesystem::remove(entry.path(), ec);
        }
        systemLog_->clear();
    }

    // Sets every switch that routing depends on. The minimum goes through the test override and
    // not the preference, because a stored level is not read again once the process has its
    // minimum, as MinimumLevelIsReadOncePerProcess checks. A capture is started in two steps,
    // prepared and then resumed as at launch.
    void configure(bool capture, bool file, LogLevel minimum, const std::optional<std::string>& filter) {
        auto& prefs = MainAppPreferences::sharedInstance();
        prefs.setBool(file, DiagnosticsSettings::kLogFileEnabledKey);
        prefs.setString(filter, DiagnosticsSettings::kLogFilterPatternKey);
        Log::setMinimumLevelForTesting(minimum);
        if (capture) {
            DLS::shared().prepareCapture();
            DLS::shared().resumeAtLaunch();
        }
    }

    // The capture's lines after its header.
    std::vector<std::string> captured() {
        // Works on a copy of the entries, so dropping the header leaves the capture itself
        // unchanged.
        auto entries = DLS::shared().state().entries;
        if (!entries.empty()) entries.pop_front();
        return {entries.begin(), entries.end()};
    }

    // What the shared log file received since the last close.
    std::string fileText() {
        // The path is asked for while the file is still open, and the text is read only after
        // closing. No path means that nothing was opened, which gives empty text. Since this
        // closes the file, a case calls it once, after its last message.
        auto path = LogFileTee::shared().currentFilePath();
        LogFileTee::shared().close();
        return path ? readText(*path) : std::string();
    }

    // Members are built in this order and destroyed in reverse: the recorder must exist before
    // scope_ installs it, and the installation ends before the fixture lets go of the recorder.
    ManualRuntime runtime_;
    std::shared_ptr<RecordingLogSink> systemLog_ = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> scope_{&SystemLog::install, systemLog_};
};

// One row for each routing rule. Without a capture, levels below error reach no sink, even with
// the file on and the minimum at trace. The system log also needs the level to reach the minimum,
// while the file does not: error (7) under minimum 9 is still written to the file. The filter
// narrows the file and the system log but never the capture, so info "xyz" under the filter "abc"
// leaves just its capture line.
TEST_F(LogTest, RoutingMatrix) {
    using L = LogLevel;
    struct Case {
        const char* name;
        L level;
        bool capture;
        bool file;
        L minimum;
        std::optional<std::string> filter;
        std::string message;
        // What each sink gets: a capture line, a file line, a system log entry of a type.
        std::optional<std::string> captureLine;
        bool toFile;
        std::optional<OSLogType> systemType;
    };
    const std::vector<Case> cases{
        {"debug, no capture, everything else open", L::debug, false, true, L::trace, std::nullopt, "m", std::nullopt,
         false, std::nullopt},
        {"warning, no capture", L::warning, false, true, L::trace, std::nullopt, "m", std::nullopt, false,
         std::nullopt},
        {"error with defaults", L::error, false, false, L::error, std::nullopt, "m", std::nullopt, false,
         OSLogType::error},
        {"error, minimum 9, file on", L::error, false, true, L::fault, std::nullopt, "m", std::nullopt, true,
         std::nullopt},
        {"error, minimum 9, file off", L::error, false, false, L::fault, std::nullopt, "m", std::nullopt, false,
         std::nullopt},
        {"critical maps to fault", L::critical, false, false, L::error, std::nullopt, "m", std::nullopt, false,
         OSLogType::fault},
        {"info while capturing", L::info, true, false, L::error, std::nullopt, "m", "[0.000] INFO: m", false,
         std::nullopt},
        {"info while capturing, file on", L::info, true, true, L::error, std::nullopt, "m", "[0.000] INFO: m", true,
         std::nullopt},
        {"warning at minimum 6 has the error type", L::warning, true, false, L::warning, std::nullopt, "m",
         "[0.000] WARNING: m", false, OSLogType::error},
        {"notice has the info type", L::notice, true, false, L::trace, std::nullopt, "m", "[0.000] NOTICE: m", false,
         OSLogType::info},
        {"default has the default type", L::default_, true, false, L::trace, std::nullopt, "m", "[0.000] DEFAULT: m",
         false, OSLogType::default_},
        {"trace has the debug type", L::trace, true, false, L::trace, std::nullopt, "m", "[0.000] TRACE: m", false,
         OSLogType::debug},
        {"filter keeps info without a match to the capture", L::info, true, true, L::trace, "abc", "xyz",
         "[0.000] INFO: xyz", false, std::nullopt},
        {"filter lets error through", L::error, true, true, L::trace, "abc", "xyz", "[0.000] ERROR: xyz", true,
         OSLogType::error},
        {"filter matches inside a word", L::info, true, true, L::trace, "abc", "xxabcxx", "[0.000] INFO: xxabcxx", true,
         OSLogType::info},
        {"blank filter is unset", L::info, true, true, L::trace, " \n ", "xyz", "[0.000] INFO: xyz", true,
         OSLogType::info},
        {"filter that does not compile lets all pass", L::info, true, true, L::trace, "(", "xyz", "[0.000] INFO: xyz",
         true, OSLogType::info},
        {"filter never narrows the capture", L::default_, true, false, L::error, "^abc$", "abcd",
         "[0.000] DEFAULT: abcd", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetEverything();
        configure(c.capture, c.file, c.minimum, c.filter);

        // Counts how often the message closure runs: once when at least one sink takes the
        // message, however many do, and not at all when none does.
        int built = 0;
        Log::log(c.level, [&] {
            ++built;
            return c.message;
        });

        const bool anySink = c.captureLine || c.toFile || c.systemType;
        EXPECT_EQ(built, anySink ? 1 : 0);
        const auto lines = captured();
        if (c.captureLine) {
            EXPECT_EQ(lines, std::vector<std::string>{*c.captureLine});
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // The file line is the bare message and a newline; level and time appear in the capture
        // line only.
        EXPECT_EQ(fileText(), c.toFile ? c.message + "\n" : "");
        const auto entries = systemLog_->entries();
        if (c.systemType) {
            // ASSERT ends the test here on a wrong count, so entries[0] is not read from an empty
            // list; the remaining rows are then not run.
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].type, *c.systemType);
            EXPECT_EQ(entries[0].message, c.message);
            EXPECT_EQ(entries[0].subsystem, "app.quillet.Quillet");
            EXPECT_EQ(entries[0].category, "general");
        } else {
            EXPECT_TRUE(entries.empty());
        }
    }
}

// The sinks differ on empty text: the capture drops it, the file gets a blank line, hence
// "ready\n\n", and the system log gets an empty entry. The info line misses the system log because
// 3 is below the minimum of 7.
TEST_F(LogTest, ReadyTextTakesTheSameRoute) {
    configure(true, true, LogLevel::error, std::nullopt);
    Log::log(LogLevel::info, std::string("ready"));
    Log::log(LogLevel::error, "");
    EXPECT_EQ(captured(), std::vector<std::string>{"[0.000] INFO: ready"});  // the capture skips empty text
    EXPECT_EQ(fileText(), "ready\n\n");
    ASSERT_EQ(systemLog_->entries().size(), 1u);
    EXPECT_EQ(systemLog_->entries()[0].message, "");
}

// Error passes the level check here, so the disabled type alone keeps the entry out.
TEST_F(LogTest, DisabledSystemLogTypeIsNotWritten) {
    configure(false, false, LogLevel::error, std::nullopt);
    systemLog_->setEnabled(OSLogType::error, false);
    Log::log(LogLevel::error, "hidden");
    EXPECT_TRUE(systemLog_->entries().empty());
    systemLog_->setEnabled(OSLogType::error, true);
}

// The cache outlives each test, so the first call replaces whatever pattern an earlier case left.
// "(" stays cached as text without an expression, which tells a failed compilation from no pattern
// at all.
TEST_F(LogTest, FilterCompilesOncePerPattern) {
    EXPECT_TRUE(LogMessageFilter::allows("anything", LogLevel::info, std::string("(")));
    auto state = LogMessageFilter::cacheState();
    EXPECT_EQ(state.pattern, "(");
    EXPECT_FALSE(state.compiled);

    // Trimmed, this is "a.c", the same text as in the next call, so both share one cache entry.
    EXPECT_FALSE(LogMessageFilter::allows("xyz", LogLevel::info, std::string("  a.c  ")));
    EXPECT_TRUE(LogMessageFilter::allows("zabcz", LogLevel::info, std::string("a.c")));
    state = LogMessageFilter::cacheState();
    EXPECT_EQ(state.pattern, "a.c");
    EXPECT_TRUE(state.compiled);

    // Warning and above skip the filter; no pattern resets the cache.
    EXPECT_TRUE(LogMessageFilter::allows("xyz", LogLevel::warning, std::string("a.c")));
    EXPECT_TRUE(LogMessageFilter::allows("xyz", LogLevel::info, std::nullopt));
    EXPECT_EQ(LogMessageFilter::cacheState().pattern, std::nullopt);
}

// Matching goes by characters, not UTF-8 bytes: in "Grüße" the {3} covers r, ü and ß, which take
// five bytes. Case folding reaches accented letters, but a plain e does not match é.
TEST_F(LogTest, FilterUsesICUSyntaxOnUnicodeText) {
    EXPECT_TRUE(LogMessageFilter::allows("Grüße", LogLevel::info, std::string("^\\p{Lu}\\p{Ll}{3}e$")));
    EXPECT_TRUE(LogMessageFilter::allows("naïve café", LogLevel::info, std::string("(?i)CAFÉ")));
    EXPECT_FALSE(LogMessageFilter::allows("cafe", LogLevel::info, std::string("café")));
}

// A stored number outside 1 to 9, or none, falls back to error; 1, 6 and 9 map straight to their
// levels.
TEST_F(LogTest, MinimumLevelFromStoredValue) {
    struct Case {
        std::optional<std::int64_t> stored;
        LogLevel level;
    };
    const Case cases[] = {
        {std::nullopt, LogLevel::error},
        {0, LogLevel::error},
        {10, LogLevel::error},
        {-3, LogLevel::error},
        {1, LogLevel::trace},
        {6, LogLevel::warning},
        {9, LogLevel::fault},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::minimumLevelFromStored(c.stored), c.level);
}

TEST_F(LogTest, MinimumLevelIsReadOncePerProcess) {
    // Removes the override, so the next call gives the process's real minimum.
    Log::setMinimumLevelForTesting(std::nullopt);
    const LogLevel first = Log::minimumLevel();
    // Stores a level sure to differ from the first one, 9 if that was trace and 1 otherwise; a
    // second reading of the preference would show.
    MainAppPreferences::sharedInstance().setInt(first == LogLevel::trace ? 9 : 1, DiagnosticsSettings::kLogLevelKey);
    EXPECT_EQ(Log::minimumLevel(), first);
}

// The file switch, unlike the minimum level, is looked up for each message: "off" is logged before
// the change and is missing from the file, "on" comes right after it and is there.
TEST_F(LogTest, FileSettingCountsAtOnce) {
    configure(false, false, LogLevel::error, std::nullopt);
    Log::log(LogLevel::error, "off");
    MainAppPreferences::sharedInstance().setBool(true, DiagnosticsSettings::kLogFileEnabledKey);
    Log::log(LogLevel::error, "on");
    EXPECT_EQ(fileText(), "on\n");
}

TEST_F(LogTest, TimelineLinesCarryTimeCycleAndMessage) {
    // 41 plus one gives the #42 in the lines below. The fraction .25 is exact in binary, so its
    // six decimals are certain.
    Signposts::cycleCounter.store(41);
    ++Signposts::cycleCounter;
    EXPECT_EQ(Log::timelineText(1736154000.25, "prefill"), "1736154000.250000 #42 prefill");
    EXPECT_EQ(Log::timelineText(1736154000.25, ""), "1736154000.250000 #42");

    configure(true, true, LogLevel::error, std::nullopt);
    Log::timeline(LogLevel::info, "served", 1736154001.0);
    Log::logTimestamped(LogLevel::info);
    Log::logTimestamped(LogLevel::info, [] { return "decode"; });
    // The expected time is the manual clock's start, as nothing here moves it on. An empty message
    // leaves no trailing space, which is why " decode" can simply be appended.
    const std::string now = Log::timelineText(ManualRuntime::kInitialSecondsSince1970, "");
    const std::vector<std::string> expected{
        "[0.000] INFO: 1736154001.000000 #42 served",
        "[0.000] INFO: " + now,
        "[0.000] INFO: " + now + " decode",
    };
    EXPECT_EQ(captured(), expected);
    EXPECT_EQ(fileText(), "1736154001.000000 #42 served\n" + now + "\n" + now + " decode\n");
    EXPECT_TRUE(systemLog_->entries().empty());
    // The counter is shared by the process, so it is set back for later tests.
    Signposts::cycleCounter.store(0);
}

// The file is on and the minimum is trace, yet info without a capture has no sink, so the closure
// must not run.
TEST_F(LogTest, TimestampedLineIsNotBuiltWhenGated) {
    configure(false, true, LogLevel::trace, std::nullopt);
    int built = 0;
    Log::logTimestamped(LogLevel::info, [&] {
        ++built;
        return "x";
    });
    EXPECT_EQ(built, 0);
    EXPECT_EQ(fileText(), "");
}

// The info call between the two errors has no capture to go to and must leave no entry; the list
// also checks the order of the others.
TEST_F(LogTest, FixedMessages) {
    configure(false, false, LogLevel::error, std::nullopt);
    Log::logAppOverrideSaveFailed(LogLevel::error, "com.apple.Safari", "disk full");
    Log::logAppOverrideSaveFailed(LogLevel::info, "com.apple.Mail", "gated: nothing");
    Log::logTrainingDataCollectorUnavailable();
    std::vector<std::string> messages;
    for (const auto& e : systemLog_->entries()) messages.push_back(e.message);
    const std::vector<std::string> expected{
        "Failed to save app override for 'com.apple.Safari': disk full",
        "Cannot create TrainingDataCollector: DatabaseManager failed to initialize",
    };
    EXPECT_EQ(messages, expected);
}

// The sync's fixed lines are at info: only a running capture takes them.
TEST_F(LogTest, FixedInfoMessages) {
    // The minimum of error is what keeps both lines out of the system log.
    configure(true, false, LogLevel::error, std::nullopt);
    Log::logSyncDeviceIDReminted();
    Log::logSyncAdoptedExistingKey();
    const std::vector<std::string> expected{
        "[0.000] INFO: Sync: hardware fingerprint changed; minting a new device ID",
        "[0.000] INFO: Sync: adopting this Mac's existing key after a database reset",
    };
    EXPECT_EQ(captured(), expected);
    EXPECT_TRUE(systemLog_->entries().empty());
}

}  // namespace
}  // namespace quillet
