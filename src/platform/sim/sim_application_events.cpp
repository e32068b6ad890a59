/*
 * Dispatches the two core Apple events through the shared event manager, while links go straight
 * to the shared NSApplication without passing that manager; all three return after the call they
 * forward.
 */
#include "platform/sim/sim_application_events.h"

#include "platform/appkit/ns_application.h"

namespace quillet::sim {

void openApplication() {
    NSAppleEventManager::shared().dispatch(NSAppleEventManager::kCoreEventClass,
                                           NSAppleEventManager::kAEOpenApplication);
}

void reopenApplication() {
    NSAppleEventManager::shared().dispatch(NSAppleEventManager::kCoreEventClass,
                                           NSAppleEventManager::kAEReopenApplication);
}

void openURLs(const std::vector<std::string>& urls) { NSApplication::shared().openURLs(urls); }

}  // namespace quillet::sim
