/*
 * Keeps the running animation groups on a stack, so groups can nest and the innermost is the
 * current one. Animations report their end times to a group, and the latest of these sets how long
 * its completion handler waits.
 */
#include "platform/appkit/ns_animation_context.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

std::vector<NSAnimationContext*>& groups() {
    static std::vector<NSAnimationContext*> stack;  // the main thread's only
    return stack;
}

}  // namespace

NSAnimationContext* NSAnimationContext::current() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return groups().empty() ? nullptr : groups().back();
}

NSAnimationContext* NSAnimationContext::implicitlyAnimating() {
    NSAnimationContext* group = current();
    return group && group->allowsImplicitAnimation && group->duration > 0 ? group : nullptr;
}

void NSAnimationContext::noteAnimation(double endTime) { latestEnd_ = std::max(latestEnd_, endTime); }

void NSAnimationContext::runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                           std::function<void()> completionHandler) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The group lives only in this call, so a pointer from current() must not be kept after
    // `changes` returns.
    NSAnimationContext group;
    groups().push_back(&group);
    if (changes) changes(group);
    groups().pop_back();
    if (!completionHandler) return;
    // At media time 10, a latest end of 10.25 waits 0.25 s. With nothing noted latestEnd_ is 0,
    // and the clamp prevents a negative wait.
    const double wait = std::max(0.0, group.latestEnd_ - CACurrentMediaTime());
    mainQueue().enqueueAfter(fromSeconds(wait), std::move(completionHandler));
}

}  // namespace quillet
