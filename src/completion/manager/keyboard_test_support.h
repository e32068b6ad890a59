// What the keyboard tests share: a frontmost application with a focused text area, the log
// lines written meanwhile, and a clean slate of shortcut settings and process-wide tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "completion/manager/shortcut_manager.h"
#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "platform/sim/sim_test.h"
#include "platform/system/system_log.h"

namespace quillet::testing_support {

// The system log's lines while it lives; from `least` up (below warning only the gate a
// running capture opens lets through, so it is held open meanwhile).
class LogLines {
public:
    explicit LogLines(LogLevel least = LogLevel::warning)
        : sink_(std::make_shared<RecordingLogSink>()), scope_(&SystemLog::install, sink_) {
        if (least < LogLevel::warning) {
            gateWasOpen_ = detail::diagnosticCaptureRunning.exchange(true);
            Log::setMinimumLevelForTesting(least);
            lowered_ = true;
        }
    }
    ~LogLines() {
        if (!lowered_) return;
        Log::setMinimumLevelForTesting(std::nullopt);
        detail::diagnosticCaptureRunning = gateWasOpen_;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    std::vector<std::string> containing(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& entry : sink_->entries()) {
            if (entry.message.find(part) != std::string::npos) out.push_back(entry.message);
        }
        return out;
    }

private:
    std::shared_ptr<RecordingLogSink> sink_;
    ScopedInstall<std::shared_ptr<SystemLogSink>> scope_;
    bool lowered_ = false;
    bool gateWasOpen_ = false;
};

class KeyboardTest : public sim::SimTest {
protected:
    void SetUp() override {
        ShortcutManager::resetProcessWideStateForTesting();
        app = &sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        field = &app->addWindow({.title = "Untitled", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = ""});
        sim.desktop().activate(*app);
        app->focus(*field);
        runtime.runUntilIdle();
    }
    void TearDown() override { ShortcutManager::resetProcessWideStateForTesting(); }

    std::string fieldText() const { return field->text()->text(); }

    sim::SimApp* app = nullptr;
    sim::SimElement* field = nullptr;
};

}  // namespace quillet::testing_support
