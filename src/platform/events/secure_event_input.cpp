#include "platform/events/secure_event_input.h"

#include "platform/events/events_backend.h"

namespace quillet {

bool IsSecureEventInputEnabled() { return EventsBackend::installed()->secureEventInputHolder().has_value(); }

}  // namespace quillet
