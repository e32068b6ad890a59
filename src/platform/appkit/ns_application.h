// NSApplication: the application object (NSApp): its delegate, activation policy and
// activation, and termination through the delegate. Main thread only (every member but
// shared() checks it).
#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/ns_appearance.h"

namespace quillet {

class NSApplication;
struct NSEvent;

// Posted on the default centre, with the application as sender, once termination is agreed:
// after the delegate's applicationWillTerminate, before the run loop ends.
inline constexpr const char NSApplicationWillTerminateNotification[] = "NSApplicationWillTerminateNotification";

class NSApplicationDelegate {
public:
    enum class TerminateReply { terminateCancel = 0, terminateNow = 1, terminateLater = 2 };

    virtual ~NSApplicationDelegate() = default;
    virtual TerminateReply applicationShouldTerminate(NSApplication&) { return TerminateReply::terminateNow; }
    virtual void applicationWillTerminate() {}
};

class NSApplication {
public:
    enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

    static NSApplication& shared();

    // Held weakly, as the platform does.
    std::shared_ptr<NSApplicationDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate);

    bool setActivationPolicy(ActivationPolicy policy);
    ActivationPolicy activationPolicy() const;
    void activate(bool ignoringOtherApps);
    bool isActive() const;

    // The last event this application's windows received, kept after its delivery as the
    // platform keeps it; null before the first. Set by whoever delivers it (the desktop's mouse);
    // the deliverer keeps the event alive until it sets another or null.
    const NSEvent* currentEvent() const { return currentEvent_; }
    void setCurrentEvent(const NSEvent* event) { currentEvent_ = event; }

    // Dark aqua while the desktop is in dark mode, else aqua.
    std::shared_ptr<const NSAppearance> effectiveAppearance() const;

    // Asks the delegate; when it agrees (now, or later through the reply) the delegate hears
    // applicationWillTerminate, the will-terminate notification is posted and the
    // termination handler ends the run loop.
    void terminate(const void* sender = nullptr);
    // The answer to a terminateLater; counts once per request.
    void replyToApplicationShouldTerminate(bool shouldTerminate);

    // What ends the application once termination is agreed (the run loop's end). Returns the
    // previous handler.
    using TerminationHandler = std::function<void()>;
    TerminationHandler setTerminationHandler(TerminationHandler handler);

    NSApplication() = default;
    NSApplication(const NSApplication&) = delete;
    NSApplication& operator=(const NSApplication&) = delete;

private:
    void finishTermination();

    std::weak_ptr<NSApplicationDelegate> delegate_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    bool active_ = false;
    bool awaitingReply_ = false;
    TerminationHandler terminationHandler_;
    const NSEvent* currentEvent_ = nullptr;
};

}  // namespace quillet
