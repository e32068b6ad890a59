// What the signpost tests share: the switches set per case, signposts recorded, a diagnostic
// capture running so that info lines pass the log's gate, and the system log recorded so
// that timeline lines can be read exactly. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/installed.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/os_signposter.h"
#include "platform/system/system_log.h"
#include "preferences/preference_observer.h"

namespace quillet::testing {

class SignpostTest : public ::testing::Test {
protected:
    void SetUp() override {
        setSwitches(false, false, false);
        Log::setMinimumLevelForTesting(LogLevel::info);
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
        signposts_->setRecording(true);
        Signposts::cycleCounter.store(0);
        systemLog_->clear();
    }

    void TearDown() override {
        setSwitches(false, false, false);
        DLS::shared().stopAfterSupportRequest();
        runtime_.runUntilIdle();
        Log::setMinimumLevelForTesting(std::nullopt);
        Signposts::cycleCounter.store(0);
    }

    static void setSwitches(bool os, bool timeline, bool cycleDuration = false) {
        set(Signposts::osSignpostsEnabled(), os);
        set(Signposts::timelineEnabled(), timeline);
        set(Signposts::cycleDurationEnabled(), cycleDuration);
    }
    static void set(PreferenceObserver<bool>& observer, bool on) {
        if (observer.value() != on) observer.setValue(on);
    }

    // The messages of the signposts of one type, in order.
    std::vector<std::optional<std::string>> signpostArguments(OSSignpostType type = OSSignpostType::event) const {
        std::vector<std::optional<std::string>> out;
        for (const auto& record : signposts_->records()) {
            if (record.type == type) out.push_back(record.argument);
        }
        return out;
    }

    // The lines that reached the system log, in order.
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (const auto& entry : systemLog_->entries()) out.push_back(entry.message);
        return out;
    }

    // The timeline line of a message written now by a point event.
    static std::string lineNow(std::string_view message) {
        return Log::timelineText(Clock::secondsSince1970(), message);
    }

    // Both switches on: each event's message is its one signpost's argument.
    std::string onlyMessage() const {
        const auto arguments = signpostArguments();
        if (arguments.size() != 1 || !arguments[0]) return "<" + std::to_string(arguments.size()) + " events>";
        return *arguments[0];
    }

    void clearRecords() {
        signposts_->clear();
        systemLog_->clear();
    }

    ManualRuntime runtime_;
    std::shared_ptr<RecordingSignpostSink> signposts_ = std::make_shared<RecordingSignpostSink>();
    ScopedInstall<std::shared_ptr<SignpostSink>> signpostScope_{&OSSignposter::install, signposts_};
    std::shared_ptr<RecordingLogSink> systemLog_ = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> systemLogScope_{&SystemLog::install, systemLog_};
};

}  // namespace quillet::testing
