// NSApplication: the application object (NSApp): its delegate, activation policy and
// activation, and termination through the delegate. Main thread only (every member but
// shared() checks it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_responder.h"

namespace quillet {

class NSApplication;
struct NSEvent;

// Posted on the default centre, with the application as sender, once termination is agreed:
// after the delegate's applicationWillTerminate, before the run loop ends.
inline constexpr const char NSApplicationWillTerminateNotification[] = "NSApplicationWillTerminateNotification";
// Posted on the default centre, with the application as sender, when the application becomes
// active (activate, or the desktop bringing it to the front) and when another one takes over.
inline constexpr const char NSApplicationDidBecomeActiveNotification[] = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char NSApplicationDidResignActiveNotification[] = "NSApplicationDidResignActiveNotification";

class NSApplicationDelegate {
public:
    enum class TerminateReply { terminateCancel = 0, terminateNow = 1, terminateLater = 2 };

    virtual ~NSApplicationDelegate() = default;
    // Around finishLaunching: before the launch's open-application event, and after it.
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    // Links handed to the application, in the order given.
    virtual void applicationOpenURLs(NSApplication&, const std::vector<std::string>& urls) { (void)urls; }
    // Asked when the last of the application's titled windows closed.
    virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) { return false; }
    virtual TerminateReply applicationShouldTerminate(NSApplication&) { return TerminateReply::terminateNow; }
    virtual void applicationWillTerminate() {}
};

// The Apple event manager's handlers of the open-application ('aevt' 'oapp') and
// reopen-application ('aevt' 'rapp') events, one handler per class and identifier. Main thread.
constexpr std::uint32_t appleEventCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

class NSAppleEventManager {
public:
    static constexpr std::uint32_t kCoreEventClass = appleEventCode("aevt");
    static constexpr std::uint32_t kAEOpenApplication = appleEventCode("oapp");
    static constexpr std::uint32_t kAEReopenApplication = appleEventCode("rapp");

    using Handler = std::function<void()>;

    static NSAppleEventManager& shared();
    void setEventHandler(Handler handler, std::uint32_t eventClass, std::uint32_t eventID);
    void removeEventHandler(std::uint32_t eventClass, std::uint32_t eventID);
    // Runs the handler registered for the event; whether there was one.
    bool dispatch(std::uint32_t eventClass, std::uint32_t eventID);

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, Handler> handlers_;
};

// The Dock tile; its badge is recorded (none: no badge).
struct NSDockTile {
    std::string badgeLabel;
};

class NSWindow;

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

    // The delegate's will-finish-launching, one open-application Apple event (as the platform
    // delivers at launch), then its did-finish-launching. Once per launch.
    void finishLaunching();
    // Hands links to the delegate (the simulated desktop's "open with").
    void openURLs(const std::vector<std::string>& urls);
    // The last titled window of ours closed: the delegate decides whether the application quits.
    void lastWindowClosed();

    NSDockTile& dockTile() { return dockTile_; }

    // The key window of this program (NSWindow::keyWindow).
    NSWindow* keyWindow() const;
    // Sends a named action ("skipForward:") to the target, or with none along the responder
    // chain: the key window's first responder and its superviews (each followed by its view
    // controller when it has one), the window, its controller,
    // then the application's delegate when it is a responder. The first that handles the name
    // runs it; false when none did.
    bool sendAction(std::string_view name, NSResponder* target, const void* sender);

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
    // The frontmost application changed to the one of that process.
    void noteFrontmost(pid_t processIdentifier);

    std::weak_ptr<NSApplicationDelegate> delegate_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    bool active_ = false;
    bool awaitingReply_ = false;
    NSDockTile dockTile_;
    TerminationHandler terminationHandler_;
    const NSEvent* currentEvent_ = nullptr;
};

}  // namespace quillet
