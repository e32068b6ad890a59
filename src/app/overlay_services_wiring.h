// The overlay windows' services, filled from their owners: the accessory menu reads the model
// repository's completion manager and waits for the sync coordinator's pause reason, and the
// activation policy is the application delegate's, and the menu is the status menu's
// completions section with the accessory button's own items (buildAccessoryButtonMenu).
// Start-up holds one OverlayServicesWiring for the life of the main loop.
#pragma once

#include "overlays/overlay_services.h"

namespace quillet {

OverlayServices overlayServices();

// Installs the services; when it goes, puts back the ones it replaced. Main thread.
class OverlayServicesWiring {
public:
    OverlayServicesWiring() : previous_(OverlayServices::install(overlayServices())) {}
    ~OverlayServicesWiring() { OverlayServices::install(std::move(previous_)); }
    OverlayServicesWiring(const OverlayServicesWiring&) = delete;
    OverlayServicesWiring& operator=(const OverlayServicesWiring&) = delete;

private:
    OverlayServices previous_;
};

}  // namespace quillet
