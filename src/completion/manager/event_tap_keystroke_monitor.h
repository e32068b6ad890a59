// CFM: the keystroke monitor over a listen-only Quartz event tap. It turns each key-down that
// types one character (no Command, Control or Option held) into an FTK and hands it to its
// handler, and switches the tap on again when the system switched it off while started. The
// tap's user information holds the CFM weakly, so a callback after it went returns the event
// and does nothing. Its state belongs to the main thread: creation and start wait for it; stop,
// invalidation and destruction post to it.
#pragma once

#include <functional>
#include <memory>

#include "completion/manager/typed_key.h"
#include "platform/events/cg_event_tap.h"

namespace quillet {

class CFM : public std::enable_shared_from_this<CFM> {
    struct Private {};

public:
    using Handler = std::function<void(const FTK&)>;

    // None when the tap or its run-loop source cannot be made; nothing is left behind then.
    static std::shared_ptr<CFM> create();
    explicit CFM(Private) {}
    ~CFM();
    CFM(const CFM&) = delete;
    CFM& operator=(const CFM&) = delete;

    void start(Handler handler);
    void stop();
    // The source and the tap go for good; start and stop then only keep the handler and flag.
    // From another thread the posted invalidation keeps the CFM alive until it has run.
    void invalidate();

    // Main thread.
    bool wantsEnabled() const { return wantsEnabled_; }
    const CFMachPortRef& tap() const { return tap_; }
    const CFRunLoopSourceRef& runLoopSource() const { return runLoopSource_; }

    // The tap's callback; it always returns the event it was given.
    static const CGEvent* tapCallback(CGEventTapProxy proxy, CGEventType type, const CGEvent* event,
                                      const std::weak_ptr<void>& userInfo);

private:
    void invalidateNow();

    Handler handler_;
    bool wantsEnabled_ = false;
    CFMachPortRef tap_;
    CFRunLoopSourceRef runLoopSource_;
};

}  // namespace quillet
