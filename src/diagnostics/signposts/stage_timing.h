// Stage timing: the wall-clock spans of the per-keystroke stages that no other seam shows (the
// prompt build, the display hand-over), reported to one installed observer. Benchmarks
// install it to split a keystroke's latency; with none installed, the default, a stage costs
// one relaxed load and a branch.
#pragma once

#include <atomic>
#include <chrono>

namespace quillet::StageTiming {

enum class Stage {
    promptBuild,      // PromptCoordinator::buildPrompt, built or refused
    displayDispatch,  // dispatchCompletionDisplay, from its start until it handed a display on
};

using TimePoint = std::chrono::steady_clock::time_point;
using Observer = void (*)(Stage stage, TimePoint begin, TimePoint end);

inline std::atomic<Observer> installedObserver{nullptr};

// Installs the observer (nullptr: none) and returns the one it replaces.
inline Observer install(Observer observer) { return installedObserver.exchange(observer); }

// A span begun with the observer installed then; ending it reports to that observer.
struct Span {
    Observer observer = nullptr;
    TimePoint begin{};
};

inline Span begin() {
    Span span{installedObserver.load(std::memory_order_relaxed), {}};
    if (span.observer) [[unlikely]]
        span.begin = std::chrono::steady_clock::now();
    return span;
}

inline void end(const Span& span, Stage stage) {
    if (span.observer) [[unlikely]]
        span.observer(stage, span.begin, std::chrono::steady_clock::now());
}

// Reports the enclosing scope on every way out.
class Scope {
public:
    explicit Scope(Stage stage) : stage_(stage), span_(begin()) {}
    ~Scope() { end(span_, stage_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Stage stage_;
    Span span_;
};

}  // namespace quillet::StageTiming
