#include "accessibility/exception_reporting_application.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/main_queue_exception_handler.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/crash_reporter.h"
#include "platform/system/ns_exception.h"
#include "platform/system/system_log.h"

namespace quillet {
namespace {

class RecordingCrashReporter final : public CrashReporter {
public:
    bool isEnabled() const override { return true; }
    void captureError(const std::exception& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        captured_.push_back(error.what());
    }
    std::vector<std::string> captured() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return captured_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> captured_;
};

class ExceptionReportingApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { ExceptionReportingApplication::install(); }

    std::vector<std::string> loggedMessages() const {
        std::vector<std::string> messages;
        for (const auto& entry : systemLog_->entries()) messages.push_back(entry.message);
        return messages;
    }

    ManualRuntime runtime_;
    std::shared_ptr<RecordingCrashReporter> reporter_ = std::make_shared<RecordingCrashReporter>();
    std::shared_ptr<RecordingLogSink> systemLog_ = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> logScope_{&SystemLog::install, systemLog_};
    ScopedInstall<std::shared_ptr<CrashReporter>> reporterScope_{&CrashReporter::install, reporter_};
    ScopedInstall<MainQueueExceptionHandler> handlerScope_{&setMainQueueExceptionHandler, nullptr};
};

TEST_F(ExceptionReportingApplicationTest, AnExceptionDuringDispatchIsReportedLoggedAndTheLoopGoesOn) {
    bool nextRan = false;
    mainQueue().enqueue([] { throw NSException(NSException::NSInvalidArgumentException, "bad selector"); });
    mainQueue().enqueue([] { throw std::out_of_range("vector index"); });
    mainQueue().enqueue([&] { nextRan = true; });
    runtime_.runUntilIdle();

    EXPECT_TRUE(nextRan);
    EXPECT_EQ(reporter_->captured(),
              (std::vector<std::string>{"NSInvalidArgumentException: bad selector", "vector index"}));
    EXPECT_EQ(loggedMessages(), (std::vector<std::string>{
                                    "Exception during event dispatch: quillet::NSException: "
                                    "NSInvalidArgumentException: bad selector",
                                    "Exception during event dispatch: std::out_of_range: vector index",
                                }));
}

TEST_F(ExceptionReportingApplicationTest, ExceptionsOfOtherKindsPassOnUnchanged) {
    mainQueue().enqueue([] { throw 7; });
    EXPECT_THROW(runtime_.runUntilIdle(), int);
    EXPECT_TRUE(reporter_->captured().empty());
}

TEST(CrashReporterSlot, TheReporterThatIsNotStartedRecordsNothing) {
    CrashReporter::install(nullptr);
    EXPECT_FALSE(CrashReporter::shared()->isEnabled());
    CrashReporter::shared()->captureError(std::runtime_error("ignored"));
}

}  // namespace
}  // namespace quillet
