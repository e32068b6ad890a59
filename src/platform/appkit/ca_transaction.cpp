/*
 * Keeps the main thread's stack of open transactions. begin pushes a copy of the settings on top,
 * the setters change that copy, and commit drops it, which is how the outer values come back.
 * Completion blocks and the latest animation end are not stacked: the whole nest shares them, and
 * they are handed out when the last entry is popped.
 */
#include "platform/appkit/ca_transaction.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

struct Settings {
    bool disableActions = false;
    double animationDuration = 0.25;
};

struct State {
    std::vector<Settings> stack;  // one per open transaction
    std::vector<std::function<void()>> completions;
    double latestEnd = 0;  // of the open transaction's animations, on the media clock
};

State& state() {
    static State s;  // the main thread's only
    return s;
}

}  // namespace

void CATransaction::begin() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    State& s = state();
    // A nested transaction starts from the settings around it.
    s.stack.push_back(s.stack.empty() ? Settings{} : s.stack.back());
}

void CATransaction::commit() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    State& s = state();
    if (s.stack.empty()) return;
    s.stack.pop_back();
    if (!s.stack.empty()) return;
    // A block may open a transaction of its own: take them out first.
    auto completions = std::exchange(s.completions, {});
    // The exchange also resets the end, so the next transaction does not inherit it. With an end
    // at 10.5 and the clock at 10.0 the blocks wait 0.5 seconds; an end already past gives zero or
    // less and they run right here.
    const double wait = std::exchange(s.latestEnd, 0) - CACurrentMediaTime();
    if (wait > 0 && !completions.empty()) {
        mainQueue().enqueueAfter(fromSeconds(wait), [completions = std::move(completions)] {
            for (const auto& block : completions) block();
        });
        return;
    }
    for (const auto& block : completions) block();
}

int CATransaction::depth() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return static_cast<int>(state().stack.size());
}

bool CATransaction::disableActions() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return !state().stack.empty() && state().stack.back().disableActions;
}

void CATransaction::setDisableActions(bool disable) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (state().stack.empty()) return;  // outside a transaction nothing keeps it
    state().stack.back().disableActions = disable;
}

double CATransaction::animationDuration() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return state().stack.empty() ? Settings{}.animationDuration : state().stack.back().animationDuration;
}

void CATransaction::setAnimationDuration(double seconds) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A refused value leaves the current duration as it was; zero is accepted.
    if (state().stack.empty() || !std::isfinite(seconds) || seconds < 0) return;
    state().stack.back().animationDuration = seconds;
}

void CATransaction::noteAnimation(double endTime) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (state().stack.empty()) return;
    // Nested transactions feed the same maximum: ends of 3.0 and then 2.5 leave 3.0, so the blocks
    // wait for the longest animation.
    state().latestEnd = std::max(state().latestEnd, endTime);
}

void CATransaction::setCompletionBlock(std::function<void()> block) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!block) return;
    if (state().stack.empty()) {
        block();
        return;
    }
    state().completions.push_back(std::move(block));
}

}  // namespace quillet
