// Posting keyboard events, as a person typing would: at the HID or session tap the event passes
// this process's taps, hot keys and global monitors and then reaches the frontmost
// application; posted to a process it goes straight to that application's focused element.
// An event for a process that is gone is lost without a word. Any thread.
#pragma once

#include <sys/types.h>

#include "platform/events/cg_event.h"
#include "platform/events/cg_event_tap.h"

namespace quillet {

void CGEventPost(CGEventTapLocation tap, const CGEvent& event);
void CGEventPostToPid(pid_t pid, const CGEvent& event);

}  // namespace quillet
