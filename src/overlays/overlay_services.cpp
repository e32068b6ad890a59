/*
 * Holds the one installed set of closures, unset until start-up; install swaps it and returns the
 * previous set, which a caller can later install again.
 */
#include "overlays/overlay_services.h"

#include <utility>

#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {
OverlayServices& current() {
    static OverlayServices services;
    return services;
}
}  // namespace

OverlayServices OverlayServices::install(OverlayServices services) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return std::exchange(current(), std::move(services));
}

const OverlayServices& OverlayServices::installed() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return current();
}

}  // namespace quillet
