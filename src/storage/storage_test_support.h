// Helpers shared by the storage tests: a private QUILLET_HOME per test, a recorder of error
// log lines, a record with every field set, and tests that run in processes of their own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/installed.h"
#include "platform/system/system_log.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "storage/storage_preference_keys.h"
#include "storage/user_input_record.h"
#include "support/test_env.h"

extern char** environ;

namespace quillet::testing {

// Every standard folder (and so the database, the keychain file and the defaults) under a
// fresh temporary folder; the database-folder setting starts unset.
class StorageHome {
public:
    StorageHome() {
        if (const char* previous = std::getenv("QUILLET_HOME")) previous_ = previous;
        ::setenv("QUILLET_HOME", dir_.path().c_str(), 1);
        MainAppPreferences::sharedInstance().setString(std::nullopt, StoragePreferenceKeys::databaseFolder);
    }
    // The same over a folder that outlives it (shared with other processes).
    explicit StorageHome(const std::filesystem::path& folder) : given_(folder) {
        if (const char* previous = std::getenv("QUILLET_HOME")) previous_ = previous;
        ::setenv("QUILLET_HOME", folder.c_str(), 1);
    }
    ~StorageHome() {
        if (!given_)
            MainAppPreferences::sharedInstance().setString(std::nullopt, StoragePreferenceKeys::databaseFolder);
        if (previous_) {
            ::setenv("QUILLET_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("QUILLET_HOME");
        }
    }
    StorageHome(const StorageHome&) = delete;
    StorageHome& operator=(const StorageHome&) = delete;

    const std::filesystem::path& path() const { return given_ ? *given_ : dir_.path(); }
    // Where the database goes without a folder setting.
    std::filesystem::path databaseFolder() const { return path() / "data" / "app.quillet.Quillet"; }

private:
    TempDir dir_;
    std::optional<std::filesystem::path> given_;
    std::optional<std::string> previous_;
};

// Records what reaches the system log while it lives.
class LogRecorder {
public:
    LogRecorder() : sink_(std::make_shared<RecordingLogSink>()), scope_(&SystemLog::install, sink_) {}
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& entry : sink_->entries()) out.push_back(entry.message);
        return out;
    }

private:
    std::shared_ptr<RecordingLogSink> sink_;
    ScopedInstall<std::shared_ptr<SystemLogSink>> scope_;
};

// An observed setting set for the life of the scope, then reset to its default. Setting one
// announces on the main queue, so a runtime must be installed.
template <class T>
class ScopedSetting {
public:
    ScopedSetting(PreferenceObserver<T>& observer, T value) : observer_(observer) { observer_.setValue(value); }
    ~ScopedSetting() { observer_.reset(); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    PreferenceObserver<T>& observer_;
};

// A record with every field set, none of them to its default.
inline UserInputRecord fullUserInputRecord() {
    UserInputRecord record;
    record.id = "0190F7A2-3C4D-7E5F-8A9B-0C1D2E3F4A5B";
    record.createdAt = Date{1736154000.123456};
    record.updatedAt = Date{1736154060.5};
    record.quilletVersion = 4211;
    record.appBundleIdentifier = "com.apple.mail";
    record.domain = "example.com";
    record.typingContext = "/Users/a/notes/plan.md";
    record.appProperties = {"Ada Lovelace (ada)",        "com.apple.mail",        0, "Mail", "Inbox",
                            "https://www.example.com/x", "/Users/a/notes/plan.md"};
    record.textFieldProperties.description = "Message body";
    record.textFieldProperties.userInputLabels = std::vector<std::string>{"Body", "Text"};
    record.textFieldProperties.language = "en";
    record.screenshotText = "Inbox\nFrom: Charles";
    record.textUpToCursor = "Dear Charles, ";
    record.selectedText = "the engine";
    record.textAfterCursor = " works.";
    record.textLanguage = "en";
    record.propertyBagString = "{\"k\":1}";
    record.screenshotData = Bytes{0x00, 0x01, 0xfe};
    record.rev = 3;
    record.originDeviceID = "device-1";
    record.syncUnknownFields = Bytes{9, 9};
    return record;
}

// This test binary again, running only the current test, with QUILLET_TEST_CHILD set: the
// test's body then runs in a process whose process-wide instances (the shared database)
// start fresh, however often and in whatever order the parent runs its tests.
//
//   TEST(Suite, Name) {
//       if (!ChildProcess::isChild()) { EXPECT_TRUE(ChildProcess().succeeded()); return; }
//       ...  // the body, in the child
//   }
class ChildProcess {
public:
    // `environment` is added to the child's; descriptors without FD_CLOEXEC stay open in it.
    explicit ChildProcess(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::vector<std::string> variables{"QUILLET_TEST_CHILD=1"};
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        for (char** e = environ; *e != nullptr; ++e) {
            if (!std::string_view(*e).starts_with("QUILLET_TEST_CHILD=")) variables.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string executable = "/proc/self/exe";
        std::vector<char*> argv{executable.data(), const_cast<char*>(filter.c_str()), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { wait(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    static bool isChild() { return std::getenv("QUILLET_TEST_CHILD") != nullptr; }

    // Waits for the child; success when it ran the test and the test passed.
    ::testing::AssertionResult succeeded() {
        if (pid_ < 0) return ::testing::AssertionFailure() << "the child could not be started";
        const int status = wait();
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        const bool ran = text.str().find("[  PASSED  ] 1 test.") != std::string::npos;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && ran) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the child ended with status " << status << ":\n" << text.str();
    }

private:
    int wait() {
        if (pid_ > 0 && !waited_) {
            while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            waited_ = true;
        }
        return status_;
    }

    TempDir dir_;
    std::filesystem::path output_ = dir_.path() / "output.txt";
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

}  // namespace quillet::testing
