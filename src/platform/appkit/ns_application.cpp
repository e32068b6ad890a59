/*
 * Keeps the application's main-thread state: whether it is active, its activation policy, its
 * delegate and whether a termination awaits a reply. Activation comes from our own call or from a
 * workspace notification, and both paths meet in one method that posts only when the state
 * changes. Launching, opening URLs and quitting are passed to a weakly held delegate. A separate
 * event table maps an event class and ID to one handler, and launching dispatches the
 * open-application event through it.
 */
#include "platform/appkit/ns_application.h"

#include <unistd.h>

#include "platform/appkit/appkit_backend.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_window_controller.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

NSApplication& NSApplication::shared() {
    // Both statics are set up by the first call, so desktop activations are followed only from
    // then on.
    static NSApplication application;
    // The desktop's activations make it active or take that away, as the window server's do.
    static const ObserverToken activations = NSWorkspace::shared().notificationCenter().addObserver(
        std::string(NSWorkspaceDidActivateApplicationNotification), nullptr, nullptr, [](const NSNotification& n) {
            const auto app = NSWorkspace::application(n);
            if (!app) return;
            const pid_t pid = app->processIdentifier();
            // noteFrontmost changes main-thread state, so a notification arriving on another
            // thread is forwarded to the main queue, with the pid captured by value.
            if (mainQueue().isCurrent()) {
                NSApplication::shared().noteFrontmost(pid);
            } else {
                mainQueue().enqueue([pid] { NSApplication::shared().noteFrontmost(pid); });
            }
        });
    (void)activations;
    return application;
}

void NSApplication::noteFrontmost(pid_t processIdentifier) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The policy blocks only becoming active; when another application comes to the front, active_
    // is still cleared.
    const bool ours = processIdentifier == ::getpid();
    // An application that may not appear in the Dock cannot become active.
    if (ours && policy_ == ActivationPolicy::prohibited) return;
    // activate() reports our pid directly and the desktop's notification may report it again; this
    // check keeps the repeat from posting twice.
    if (ours == active_) return;
    // Set before posting, so an observer that asks isActive() sees the new state.
    active_ = ours;
    NSNotificationCenter::defaultCenter().post(
        ours ? NSApplicationDidBecomeActiveNotification : NSApplicationDidResignActiveNotification, this);
}

std::shared_ptr<NSApplicationDelegate> NSApplication::delegate() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Null once the delegate's owners have released it, because only a weak reference is kept.
    return delegate_.lock();
}

void NSApplication::setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    delegate_ = delegate;
}

NSApplication::ActivationPolicy NSApplication::activationPolicy() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return policy_;
}

NSWindow* NSApplication::keyWindow() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return NSWindow::keyWindow();
}

// Without a target the action climbs from the first responder: each view, then that view's
// controller, then the superview, and after the last view the window, its window controller and
// the delegate. The first one to perform it ends the search.
bool NSApplication::sendAction(std::string_view name, NSResponder* target, const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A given target is the only one asked; its refusal does not send the action up the chain.
    if (target) return target->tryToPerform(name, sender);
    if (NSWindow* window = NSWindow::keyWindow()) {
        NSResponder* first = window->firstResponder();
        // If the first responder is not a view the cast gives null, and the search goes straight
        // to the window.
        for (auto* view = dynamic_cast<NSView*>(first); view; view = view->superview()) {
            if (view->tryToPerform(name, sender)) return true;
            // A controller's view is followed by the controller.
            if (NSViewController* controller = view->viewController();
                controller && controller->tryToPerform(name, sender)) {
                return true;
            }
        }
        if (window->tryToPerform(name, sender)) return true;
        if (NSWindowController* controller = window->windowController()) {
            if (controller->tryToPerform(name, sender)) return true;
        }
    }
    // Reached without a key window too, but only a delegate that is also an NSResponder can take
    // part.
    if (const auto responder = std::dynamic_pointer_cast<NSResponder>(delegate_.lock())) {
        return responder->tryToPerform(name, sender);
    }
    return false;
}

bool NSApplication::isActive() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return active_;
}

bool NSApplication::setActivationPolicy(ActivationPolicy policy) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    policy_ = policy;
    return true;
}

std::shared_ptr<const NSAppearance> NSApplication::effectiveAppearance() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return NSAppearance::named(AppKitBackend::installed()->isDarkMode() ? NSAppearanceNameDarkAqua
                                                                        : NSAppearanceNameAqua);
}

void NSApplication::activate(bool ignoringOtherApps) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    (void)ignoringOtherApps;
    // An application that may not appear in the Dock cannot become active.
    if (policy_ == ActivationPolicy::prohibited) return;
    // The desktop brings our application to the front, so its keys come to our key window.
    AppKitBackend::installed()->activateApplication(::getpid());
    // Updates the state at once instead of waiting for the desktop's notification.
    noteFrontmost(::getpid());
}

void NSApplication::finishLaunching() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The order lets the delegate register an open-application handler in this callback before the
    // event is dispatched. The delegate is locked afresh afterwards, as it may have been replaced
    // or released in between.
    if (auto delegate = delegate_.lock()) delegate->applicationWillFinishLaunching();
    NSAppleEventManager::shared().dispatch(NSAppleEventManager::kCoreEventClass,
                                           NSAppleEventManager::kAEOpenApplication);
    if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching();
}

void NSApplication::openURLs(const std::vector<std::string>& urls) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (auto delegate = delegate_.lock()) delegate->applicationOpenURLs(*this, urls);
}

void NSApplication::lastWindowClosed() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto delegate = delegate_.lock();
    // Goes through terminate(), so the delegate can still cancel or postpone in
    // applicationShouldTerminate.
    if (delegate && delegate->applicationShouldTerminateAfterLastWindowClosed(*this)) terminate(this);
}

NSAppleEventManager& NSAppleEventManager::shared() {
    static NSAppleEventManager manager;
    return manager;
}

void NSAppleEventManager::setEventHandler(Handler handler, std::uint32_t eventClass, std::uint32_t eventID) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A second handler for the same class and ID replaces the first.
    handlers_[{eventClass, eventID}] = std::move(handler);
}

void NSAppleEventManager::removeEventHandler(std::uint32_t eventClass, std::uint32_t eventID) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    handlers_.erase({eventClass, eventID});
}

bool NSAppleEventManager::dispatch(std::uint32_t eventClass, std::uint32_t eventID) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto found = handlers_.find({eventClass, eventID});
    // An entry holding an empty function counts as no handler.
    if (found == handlers_.end() || !found->second) return false;
    // A copy: the handler may replace itself.
    const Handler handler = found->second;
    handler();
    return true;
}

void NSApplication::terminate(const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    (void)sender;
    // While a postponed termination awaits its reply, further requests are dropped and the
    // delegate is not asked again.
    if (awaitingReply_) return;
    // This default stands when there is no delegate, so termination then goes ahead.
    auto reply = NSApplicationDelegate::TerminateReply::terminateNow;
    if (auto delegate = delegate_.lock()) reply = delegate->applicationShouldTerminate(*this);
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
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Only a reply to a terminateLater answer counts. The flag is cleared before acting on it, so
    // after a refusal the next terminate() asks the delegate anew.
    if (!awaitingReply_) return;
    awaitingReply_ = false;
    if (shouldTerminate) finishTermination();
}

NSApplication::TerminationHandler NSApplication::setTerminationHandler(TerminationHandler handler) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The replaced handler is handed back, so a caller can restore it later.
    auto previous = std::move(terminationHandler_);
    terminationHandler_ = std::move(handler);
    return previous;
}

void NSApplication::finishTermination() {
    // The delegate is told first, then the notification is posted, and the handler comes last
    // because it may end the process. Without a handler the call simply returns.
    if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate();
    NSNotificationCenter::defaultCenter().post(NSApplicationWillTerminateNotification, this);
    if (terminationHandler_) terminationHandler_();
}

}  // namespace quillet
