// AutostartHelper: launch at login, on and off, through the program's main-application
// service. It keeps nothing of its own: every read asks the system. Its objectWillChange
// fires at the start of every write, whether the write then succeeds or not, so that views
// read the property again. Main thread.
#pragma once

#include "platform/swiftui/observable_object.h"

namespace quillet {

class AutostartHelper final : public ObservableObject {
public:
    static AutostartHelper& shared();

    // Whether the service is enabled; a registration held for the person's approval, or
    // none at all, reads false.
    bool shouldLaunchAtLogin() const;
    // Registers or unregisters the service. Registering while registered replaces the
    // registration in one step, so a failure leaves the one there was. A failure is logged
    // ("Failed to enable launch at login: …") and nothing else; the next read tells the truth.
    void setShouldLaunchAtLogin(bool launch);

    AutostartHelper() = default;
    AutostartHelper(const AutostartHelper&) = delete;
    AutostartHelper& operator=(const AutostartHelper&) = delete;
};

}  // namespace quillet
