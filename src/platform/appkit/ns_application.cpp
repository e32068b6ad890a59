#include "platform/appkit/ns_application.h"

#include <cassert>

#include "platform/concurrency/executor.h"

namespace quillet {

namespace {
void assertMainThread() { assert(isMainThread() && "NSApplication off the main thread"); }
}  // namespace

NSApplication& NSApplication::shared() {
    static NSApplication application;
    return application;
}

bool NSApplication::setActivationPolicy(ActivationPolicy policy) {
    assertMainThread();
    policy_ = policy;
    return true;
}

void NSApplication::activate(bool ignoringOtherApps) {
    assertMainThread();
    (void)ignoringOtherApps;
    // An application that may not appear in the Dock cannot become active.
    if (policy_ != ActivationPolicy::prohibited) active_ = true;
}

void NSApplication::terminate(const void* sender) {
    assertMainThread();
    (void)sender;
    if (awaitingReply_) return;
    auto reply = NSApplicationDelegate::TerminateReply::terminateNow;
    if (auto delegate = this->delegate()) reply = delegate->applicationShouldTerminate(*this);
    switch (reply) {
        case NSApplicationDelegate::TerminateReply::terminateCancel:
            return;
        case NSApplicationDelegate::TerminateReply::terminateLater:
            awaitingReply_ = true;
            return;
        case NSApplicationDelegate::TerminateReply::terminateNow:
            finishTermination();
            return;
    }
}

void NSApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
    assertMainThread();
    if (!awaitingReply_) return;
    awaitingReply_ = false;
    if (shouldTerminate) finishTermination();
}

NSApplication::TerminationHandler NSApplication::setTerminationHandler(TerminationHandler handler) {
    assertMainThread();
    auto previous = std::move(terminationHandler_);
    terminationHandler_ = std::move(handler);
    return previous;
}

void NSApplication::finishTermination() {
    if (auto delegate = this->delegate()) delegate->applicationWillTerminate();
    if (terminationHandler_) terminationHandler_();
}

}  // namespace quillet
