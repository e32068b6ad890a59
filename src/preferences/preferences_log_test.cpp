#include "preferences/preferences_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "platform/system/files.h"
#include "platform/system/system_log.h"
#include "support/test_env.h"

namespace quillet {
namespace {

bool logged(const RecordingLogSink& sink, std::string_view text) {
    for (const auto& entry : sink.entries()) {
        if (entry.message.find(text) != std::string::npos) return true;
    }
    return false;
}

// Each case runs in a fresh process, where nothing has read a defaults file yet.
class PreferencesLogDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The platform layer keeps a problem met before any handler; installing the logging logs it.
TEST_F(PreferencesLogDeathTest, AProblemMetBeforeTheLoggingIsInstalledIsLoggedOnceItIs) {
    EXPECT_EXIT(
        {
            ::alarm(10);  // a hang ends the child, not the run
            int code = 0;
            {
                UserDefaults::setProblemHandler(nullptr);  // as before start-up
                const testing::TempDir home;
                ::setenv("QUILLET_HOME", home.path().c_str(), 1);
                const std::string domain = "app.quillet.Quillet.test.unreadable";
                const auto file = UserDefaults::fileForDomain(domain);
                auto recorder = std::make_shared<RecordingLogSink>();
                const ScopedInstall sink(&SystemLog::install, recorder);
                if (createDirectories(file.parent_path()) || atomicWrite(file, std::string("not a property list"))) {
                    code = 2;
                } else {
                    (void)UserDefaults::suite(domain)->objectForKey("k");
                    if (logged(*recorder, "Unreadable preferences file")) code = 3;
                    installDefaultsProblemLogging();
                    if (code == 0 && !logged(*recorder, "Unreadable preferences file")) code = 4;
                }
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// The log reads its own settings from the shared domain: a bad file there, met by the first
// line logged, is logged from inside that line, without a deadlock, and the line goes out too.
TEST_F(PreferencesLogDeathTest, ABadFileUnderTheLogsOwnSettingsIsLoggedFromInsideTheFirstLine) {
    EXPECT_EXIT(
        {
            ::alarm(10);
            int code = 0;
            {
                const auto file = UserDefaults::fileForDomain(UserDefaults::standard().domainName());
                auto recorder = std::make_shared<RecordingLogSink>();
                const ScopedInstall sink(&SystemLog::install, recorder);
                if (createDirectories(file.parent_path()) || atomicWrite(file, std::string("not a property list"))) {
                    code = 2;
                } else {
                    Log::log(LogLevel::error, "the first line");
                    if (!logged(*recorder, "Unreadable preferences file")) code = 3;
                    if (!logged(*recorder, "the first line")) code = 4;
                }
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillet
