// The activation task a forced activation starts: it turns "completions should start in the
// focused field of this application" into a running field session of the completion manager.
// It reads the field, its caret and its labels, and meanwhile captures the screen context in
// one child stage and, in another, chooses the earlier inputs and prefills the prompt's
// beginning into the model's cache; then it hands everything over and reports the stages'
// durations to the latency telemetry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/concurrency/task.h"
#include "prompt/prompt_templates.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

class MonitoredCompletionManager;
class DatabaseManager;
class NSRunningApplication;

struct ActivationTask {
    struct Inputs {
        std::shared_ptr<NSRunningApplication> application;
        double startTime = 0;  // media-clock seconds when the forced activation began
        std::int32_t pid = 0;
        // Held weakly: the monitor keeps the task, and the manager keeps the monitor.
        std::weak_ptr<MonitoredCompletionManager> manager;
        std::optional<std::string> clipboardContext;
        // The model's tokenizer; none without a model, and then no prefill.
        std::shared_ptr<TokenizerProtocol> tokenizer;
        // The model's prompt configuration, with the earlier-input limits.
        PromptTemplates::Config configuration;
        bool userForceActivated = false;
        bool modelWasLoaded = false;
    };

    // The screenshot statuses the hand-over and the telemetry carry.
    static constexpr const char kScreenshotDisabled[] = "disabled";
    static constexpr const char kScreenshotRan[] = "ran";
    static constexpr const char kScreenshotNoText[] = "noText";

    // Never throws. Ends without a hand-over when the application has no focused text element,
    // when the manager is gone or when the task is cancelled before the hand-over; the child
    // stages are waited for even then.
    static Task<void> run(Inputs inputs);

    // The database the earlier inputs are read from: the shared one, unless a test installed
    // its own (none goes back to the shared one).
    static std::shared_ptr<DatabaseManager> database();
    static void setDatabaseForTesting(std::shared_ptr<DatabaseManager> database);
};

}  // namespace quillet
