// The backends behind the platform interfaces, installed together. The application installs
// the real system and the default desktop; tests install a simulated platform
// (sim::SimPlatform). Nothing else picks a backend.
#pragma once

#include <memory>

namespace quillet {

class AccessibilityBackend;
class AppKitBackend;
class EventsBackend;
class SystemBackend;

struct PlatformBackends {
    std::shared_ptr<SystemBackend> system;
    std::shared_ptr<AppKitBackend> appkit;
    std::shared_ptr<AccessibilityBackend> accessibility;
    std::shared_ptr<EventsBackend> events;
};

struct Platform {
    Platform() = delete;
    // Installs every backend of the set (none meaning that folder's default) and returns
    // the set installed before, in the same form.
    static PlatformBackends install(PlatformBackends backends);
};

}  // namespace quillet
