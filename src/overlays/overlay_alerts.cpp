/*
 * Runs the overlays' modal alert and answers whether the regular activation policy is being held
 * meanwhile. The enforce flag goes through the installed services where their closures are set,
 * else through a static here.
 */
#include "overlays/overlay_alerts.h"

#include "overlays/overlay_services.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// Until the application delegate keeps the flag.
bool& localEnforceFlag() {
    static bool enforced = false;
    return enforced;
}

void setEnforced(bool enforced) {
    // The setter and getter closures are tested separately, so install them as a pair: with the
    // setter alone, reads would come from the local flag it never wrote.
    const OverlayServices& services = OverlayServices::installed();
    if (services.setRegularActivationPolicyEnforced) {
        services.setRegularActivationPolicyEnforced(enforced);
    } else {
        localEnforceFlag() = enforced;
    }
}

NSApplication::ActivationPolicy prescribedPolicy() {
    const OverlayServices& services = OverlayServices::installed();
    return services.prescribedActivationPolicy ? services.prescribedActivationPolicy()
                                               : NSApplication::ActivationPolicy::prohibited;
}

}  // namespace

bool OverlayAlerts::regularActivationPolicyEnforced() {
    const OverlayServices& services = OverlayServices::installed();
    return services.regularActivationPolicyEnforced ? services.regularActivationPolicyEnforced() : localEnforceFlag();
}

NSModalResponse OverlayAlerts::runInformationalAlert(const std::string& messageText,
                                                     const std::string& informativeText) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    NSApplication& app = NSApplication::shared();
    // Raised before the policy changes, so whoever asks during the modal run already sees it set.
    setEnforced(true);
    app.setActivationPolicy(NSApplication::ActivationPolicy::regular);
    app.activate(true);
    NSAlert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    alert.alertStyle = NSAlert::Style::informational;
    alert.addButton("OK");
    const NSModalResponse response = alert.runModal();
    setEnforced(false);
    // Asked for only now, after the modal run and with the flag down, so the answer fits the
    // moment of closing.
    app.setActivationPolicy(prescribedPolicy());
    return response;
}

}  // namespace quillet
