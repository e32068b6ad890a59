// What the desktop calls to hand this process's listeners an event: its listen-only taps (in
// order of creation) and its global monitors, each delivery a main run-loop job that neither
// blocks nor changes the event, from any thread; and, on the main thread at the head of our
// own key window's key path, its local monitors, which may change or consume it.
#pragma once

#include <optional>

#include "platform/events/cg_event.h"
#include "platform/events/ns_event.h"

namespace quillet {

struct NSEvent;

namespace EventRouting {

// Every enabled tap interested in the event's type gets it through its run-loop source.
void deliverToTaps(const CGEvent& event);
// Every global monitor whose mask holds the event's type gets it on the main queue.
void deliverToGlobalMonitors(const NSEvent& event);
// This program's local monitors whose mask holds the event's type, on the main thread: what
// the last of them passed on, none when one consumed it.
std::optional<NSEvent> deliverToLocalMonitors(const NSEvent& event);
// The system switches every enabled tap off for a time-out; each gets
// kCGEventTapDisabledByTimeout and stays off until enabled again.
void timeOutTaps();
// How many taps and global monitors this process has installed now.
int tapCount();
int globalMonitorCount();
int localMonitorCount();

}  // namespace EventRouting

}  // namespace quillet
