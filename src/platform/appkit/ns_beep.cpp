/*
 * Hands each call straight to the backend installed at that moment.
 */
#include "platform/appkit/ns_beep.h"

#include "platform/appkit/appkit_backend.h"

namespace quillet {

void NSBeep() { AppKitBackend::installed()->beep(); }

}  // namespace quillet
