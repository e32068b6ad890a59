// What the keyboard tests share: a frontmost application with a focused text area, the log
// lines written meanwhile, and a clean slate of shortcut settings and process-wide tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "completion/manager/shortcut_manager.h"
#include "foundation/installed.h"
#include "platform/sim/sim_test.h"
#include "platform/system/system_log.h"

namespace quillet::testing_support {

class LogLines {
public:
    LogLines() : sink_(std::make_shared<RecordingLogSink>()), scope_(&SystemLog::install, sink_) {}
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
