// Event taps: listen-only taps of this process (CGEventTapCreate, their Mach ports and
// run-loop sources) and the system's table of installed taps (CGGetEventTapList), with the
// platform's entry layout and error codes. A tap's callback runs on the main run loop, through
// the port's run-loop source, while the tap is enabled; its user information is held weakly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "platform/concurrency/run_loop.h"
#include "platform/events/cg_event.h"

namespace quillet {

enum class CGError : std::int32_t {
    success = 0,
    failure = 1000,
    illegalArgument = 1001,
    invalidConnection = 1002,
    noneAvailable = 1011,
};

// The taps' places and options, with the platform's values.
enum class CGEventTapLocation : std::uint32_t { hidEventTap = 0, sessionEventTap = 1, annotatedSessionEventTap = 2 };
enum class CGEventTapOptions : std::uint32_t { defaultTap = 0, listenOnly = 1 };

struct CGEventTapInformation {
    std::uint32_t eventTapID = 0;
    CGEventTapLocation tapPoint = CGEventTapLocation::sessionEventTap;
    CGEventTapOptions options = CGEventTapOptions::listenOnly;
    CGEventMask eventsOfInterest = 0;
    pid_t tappingProcess = 0;
    pid_t processBeingTapped = 0;  // 0: every process
    bool enabled = true;
    float minUsecLatency = 0;
    float avgUsecLatency = 0;
    float maxUsecLatency = 0;
};

enum class CGEventTapPlacement : std::uint32_t { headInsertEventTap = 0, tailAppendEventTap = 1 };

class CFMachPort;
using CFMachPortRef = std::shared_ptr<CFMachPort>;
using CGEventTapProxy = void*;
// Returns the event to pass on; a listen-only tap's answer is ignored.
using CGEventTapCallBack = const CGEvent* (*)(CGEventTapProxy proxy, CGEventType type, const CGEvent* event,
                                              const std::weak_ptr<void>& userInfo);

// None when taps are refused (input monitoring withdrawn). Only listen-only taps exist here; a
// new tap is enabled.
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, std::weak_ptr<void> userInfo);
// The source that delivers the tap's events; none for an invalidated port. One per port: a
// second call gives the same source.
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(const CFMachPortRef& port, std::int64_t order);
void CGEventTapEnable(const CFMachPortRef& tap, bool enable);
bool CGEventTapIsEnabled(const CFMachPortRef& tap);
// The tap stops for good and leaves the tap list.
void CFMachPortInvalidate(const CFMachPortRef& port);
bool CFMachPortIsValid(const CFMachPortRef& port);

// Without a list: `eventTapCount` receives the number of installed taps. With one: up to
// `maxNumberOfTaps` entries are copied and `eventTapCount` receives how many were.
CGError CGGetEventTapList(std::uint32_t maxNumberOfTaps, CGEventTapInformation* tapList, std::uint32_t* eventTapCount);

}  // namespace quillet
