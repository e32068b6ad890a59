// The alerts the overlay panels show when they cannot do something for the person: the
// application turns regular and comes forward for the alert (an overlay program has no Dock
// icon and no windows of its own to put it on), then goes back to the policy the delegate
// prescribes. Main thread only.
#pragma once

#include <string>

#include "platform/appkit/ns_alert.h"

namespace quillet {

struct OverlayAlerts {
    OverlayAlerts() = delete;

    // Sets the delegate's enforce flag, switches to the regular policy and activates, runs the
    // informational alert with one "OK" button, then clears the flag and restores the
    // prescribed policy. The texts may hold other applications' names; they are never logged.
    static NSModalResponse runInformationalAlert(const std::string& messageText, const std::string& informativeText);

    // The delegate's enforce flag through the installed services, else the one kept here.
    static bool regularActivationPolicyEnforced();
};

}  // namespace quillet
