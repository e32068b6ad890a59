/*
 * Answers both permission calls from the installed backend; a request is recorded first, then the
 * current state is returned.
 */
#include "platform/appkit/screen_capture_access.h"

#include "platform/appkit/appkit_backend.h"

namespace quillet {

bool CGPreflightScreenCaptureAccess() { return AppKitBackend::installed()->screenCaptureAccess(); }

bool CGRequestScreenCaptureAccess() {
    const auto backend = AppKitBackend::installed();
    backend->recordScreenCaptureRequest();
    return backend->screenCaptureAccess();
}

}  // namespace quillet
