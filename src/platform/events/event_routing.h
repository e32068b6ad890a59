// What the desktop calls to hand this process's listeners an event: its listen-only taps (in
// order of creation) and its global monitors. Each delivery is a main run-loop job; nothing
// here blocks or changes the event. Any thread.
#pragma once

#include "platform/events/cg_event.h"

namespace quillet {

struct NSEvent;

namespace EventRouting {

// Every enabled tap interested in the event's type gets it through its run-loop source.
void deliverToTaps(const CGEvent& event);
// Every global monitor whose mask holds the event's type gets it on the main queue.
void deliverToGlobalMonitors(const NSEvent& event);
// The system switches every enabled tap off for a time-out; each gets
// kCGEventTapDisabledByTimeout and stays off until enabled again.
void timeOutTaps();
// How many taps and global monitors this process has installed now.
int tapCount();
int globalMonitorCount();

}  // namespace EventRouting

}  // namespace quillet
