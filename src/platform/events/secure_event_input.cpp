/*
 * Both queries ask the installed events backend afresh on each call; no answer is kept here
 * between calls.
 */
#include "platform/events/secure_event_input.h"

#include "platform/events/events_backend.h"

namespace quillet {

bool IsSecureEventInputEnabled() { return EventsBackend::installed()->secureEventInputEnabled(); }

std::optional<PropertyList::Dictionary> CGSessionCopyCurrentDictionary() {
    return EventsBackend::installed()->sessionDictionary();
}

}  // namespace quillet
