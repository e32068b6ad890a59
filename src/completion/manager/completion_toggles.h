// CompletionToggles: the model repository's two switches the app-lifetime shortcuts press:
// completions off everywhere (or back on), and off in the frontmost application for a while
// (or back on). The status menu's pausing fills it at start-up; while none is installed the
// shortcuts do nothing. Main thread.
#pragma once

#include <cstdint>
#include <memory>

namespace quillet {

class CompletionToggles {
public:
    virtual ~CompletionToggles() = default;
    virtual void toggleCompletionsGlobally() = 0;
    virtual void toggleCompletionsForCurrentApp(std::int64_t durationSeconds) = 0;

    // None while nothing is installed.
    static std::shared_ptr<CompletionToggles> installed();
    // Returns the previous one; none uninstalls.
    static std::shared_ptr<CompletionToggles> install(std::shared_ptr<CompletionToggles> toggles);
};

}  // namespace quillet
