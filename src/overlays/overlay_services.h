// OverlayServices: what the overlay windows reach of the subsystems above them (the model
// repository and its completion manager, the application delegate, the sync coordinator), as
// closures that start-up fills; this folder includes none of those subsystems. An unset closure
// gives the absent answer named beside it. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "platform/appkit/ns_application.h"

namespace quillet {

template <class T>
class Task;
class NSMenu;
class NSRunningApplication;

struct OverlayServices {
    // What the accessory menu shows of the repository's completion manager.
    struct AccessoryMenuState {
        std::optional<Date> allCompletionsDisabledUntil{};
        // Read on CompletionManagerActor.
        std::map<std::string, Date> applicationsTemporarilyInadmissibleForAutomaticCompletion{};
        // The web domain of the field's context, when there is a context.
        std::optional<std::string> domain{};
    };

    // The repository's completion manager's state; none without a completion manager (unset:
    // none, so no menu opens).
    std::function<Task<std::optional<AccessoryMenuState>>()> accessoryMenuState;
    // The sync coordinator refreshes its pause reason (unset: returns at once).
    std::function<Task<void>()> refreshPauseReason;
    // The accessory menu for the application frontmost at the click (unset: none, so no menu
    // opens).
    std::function<std::shared_ptr<NSMenu>(const std::shared_ptr<NSRunningApplication>& frontmost,
                                          const AccessoryMenuState& state)>
        buildAccessoryMenu;

    // The application delegate's flag that keeps the regular activation policy (unset: a flag
    // kept here), and the policy its state prescribes (unset: prohibited).
    std::function<void(bool)> setRegularActivationPolicyEnforced;
    std::function<bool()> regularActivationPolicyEnforced;
    std::function<NSApplication::ActivationPolicy()> prescribedActivationPolicy;

    // Installs the services and returns those installed before.
    static OverlayServices install(OverlayServices services);
    static const OverlayServices& installed();
};

}  // namespace quillet
