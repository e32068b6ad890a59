#include "preferences/system/autostart_helper.h"

#include <exception>
#include <string>

#include "diagnostics/logging/log.h"
#include "platform/ns_error.h"
#include "platform/system/sm_app_service.h"

namespace quillet {

AutostartHelper& AutostartHelper::shared() {
    static AutostartHelper helper;
    return helper;
}

bool AutostartHelper::shouldLaunchAtLogin() const {
    return SMAppService::mainApp().status() == SMAppService::Status::enabled;
}

void AutostartHelper::setShouldLaunchAtLogin(bool launch) {
    objectWillChange().send();
    auto& service = SMAppService::mainApp();
    try {
        // Turning it on while it is on registers again, which replaces the registration in
        // one step: unregistering first would leave it off when the new registration fails.
        if (launch) {
            service.registerApp();
        } else {
            service.unregister();
        }
    } catch (const std::exception& error) {
        const auto* nsError = dynamic_cast<const NSError*>(&error);
        const std::string description = nsError ? nsError->localizedDescription() : std::string(error.what());
        Log::log(LogLevel::error, [&] {
            return std::string("Failed to ") + (launch ? "enable" : "disable") + " launch at login: " + description;
        });
    }
}

}  // namespace quillet
