// The main run loop: modes and sources. A source's jobs run on the main queue, held back
// while the loop's current mode is not one of the modes the source was added in. Accessibility
// observers, event taps and run-loop timers deliver through it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/concurrency/job.h"

namespace quillet {

using CFRunLoopMode = std::string;
inline const CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline const CFRunLoopMode NSModalPanelRunLoopMode = "NSModalPanelRunLoopMode";
inline const CFRunLoopMode NSEventTrackingRunLoopMode = "NSEventTrackingRunLoopMode";
// The set of the three modes above.
inline const CFRunLoopMode kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

class RunLoop;

// A source of work for the main run loop. signal() is safe from any thread.
class CFRunLoopSource final : public std::enable_shared_from_this<CFRunLoopSource> {
public:
    static std::shared_ptr<CFRunLoopSource> create();

    // Queues job; it runs on the main queue once the source is in the main run loop in
    // its current mode (at the earliest on the next turn of the main queue).
    void signal(Job job);

    // Drops what is queued and ignores later signals; the loop forgets the source.
    void invalidate();
    bool isValid() const;

    // Signalled jobs not yet run.
    std::size_t pendingCount() const;

private:
    CFRunLoopSource() = default;
    friend class RunLoop;
    void scheduleDrain();
    void drain();

    mutable std::mutex m_;
    std::deque<Job> pending_;
    bool drainScheduled_ = false;
    bool valid_ = true;
};
using CFRunLoopSourceRef = std::shared_ptr<CFRunLoopSource>;

class RunLoop {
public:
    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The installed runtime's main run loop.
    static RunLoop& main();

    void addSource(const CFRunLoopSourceRef& source, const CFRunLoopMode& mode);
    void removeSource(const CFRunLoopSourceRef& source, const CFRunLoopMode& mode);
    bool containsSource(const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) const;

    // The mode the loop runs in: the default mode unless a modal alert or menu tracking
    // switched it for its extent.
    CFRunLoopMode currentMode() const;
    void pushMode(const CFRunLoopMode& mode);
    void popMode();

    // Whether the source's jobs may run now (in the loop, in the current mode).
    bool isActive(const CFRunLoopSource& source) const;

private:
    void kickAll();

    mutable std::mutex m_;
    std::vector<CFRunLoopMode> modeStack_;
    std::map<const CFRunLoopSource*, std::pair<std::weak_ptr<CFRunLoopSource>, std::set<CFRunLoopMode>>> sources_;
};

// Runs a mode for a scope (a modal alert, menu tracking).
class RunLoopModeScope {
public:
    explicit RunLoopModeScope(const CFRunLoopMode& mode) { RunLoop::main().pushMode(mode); }
    ~RunLoopModeScope() { RunLoop::main().popMode(); }
    RunLoopModeScope(const RunLoopModeScope&) = delete;
    RunLoopModeScope& operator=(const RunLoopModeScope&) = delete;
};

// The platform's C calls.
using CFRunLoopRef = RunLoop*;
CFRunLoopRef CFRunLoopGetMain();
void CFRunLoopAddSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const CFRunLoopMode& mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const CFRunLoopMode& mode);
bool CFRunLoopContainsSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const CFRunLoopMode& mode);
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef loop);
void CFRunLoopSourceInvalidate(const CFRunLoopSourceRef& source);
bool CFRunLoopSourceIsValid(const CFRunLoopSourceRef& source);

}  // namespace quillet
