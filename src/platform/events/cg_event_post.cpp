#include "platform/events/cg_event_post.h"

#include "platform/events/events_backend.h"

namespace quillet {

void CGEventPost(CGEventTapLocation tap, const CGEvent& event) {
    EventsBackend::installed()->postEvent(tap, std::nullopt, event);
}

void CGEventPostToPid(pid_t pid, const CGEvent& event) {
    EventsBackend::installed()->postEvent(std::nullopt, pid, event);
}

}  // namespace quillet
