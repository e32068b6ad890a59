#include "completion/manager/field_session.h"

#include "ui/global_event_monitor.h"

namespace quillet {

FieldSession::FieldSession() = default;

// The task holders and the observers' holders do their own part as they go.
FieldSession::~FieldSession() {
    // The consumer waits on the stream until something ends it.
    if (inputEventsContinuation) inputEventsContinuation->finish();
    if (inputEventsTask) inputEventsTask->cancel();
    decode.cancel();
    insertion.cancelQueuedInsertion();
    // Removed on the main queue later: until then an event must not reach the handler.
    for (const std::unique_ptr<GlobalEventMonitor>* monitor : {&scrollWheelMonitor, &mouseClickMonitor})
        if (*monitor) (*monitor)->active().withLock([](bool& on) { on = false; });
}

}  // namespace quillet
