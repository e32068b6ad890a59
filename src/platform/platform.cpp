/*
 * Swaps the four platform backends as one set: each folder's install takes the new backend and
 * hands back the one it replaces, so passing the returned set in again restores the earlier state.
 */
#include "platform/platform.h"

#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/appkit_backend.h"
#include "platform/events/events_backend.h"
#include "platform/system/system_backend.h"

namespace quillet {

PlatformBackends Platform::install(PlatformBackends backends) {
    PlatformBackends previous;
    previous.system = SystemBackend::install(std::move(backends.system));
    previous.appkit = AppKitBackend::install(std::move(backends.appkit));
    previous.accessibility = AccessibilityBackend::install(std::move(backends.accessibility));
    previous.events = EventsBackend::install(std::move(backends.events));
    return previous;
}

}  // namespace quillet
