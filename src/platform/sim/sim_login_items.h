// SimLoginItems: the simulated system's registration of the program for launch at login. It
// starts unregistered; a test scripts the status, the answer of a registration (enabled, or
// held for the person's approval) and failures, and reads the calls made.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/ns_error.h"
#include "platform/system/sm_app_service.h"

namespace quillet::sim {

class SimLoginItems final : public LoginItemsBackend {
public:
    enum class Call { registerApp, unregister };

    void setStatus(SMAppService::Status status);
    // A successful registration gives requiresApproval instead of enabled.
    void setRequiresApproval(bool requiresApproval);
    // The next registration (or unregistration) throws this and changes nothing.
    void failNextRegister(NSError error);
    void failNextUnregister(NSError error);

    std::vector<Call> calls() const;
    void clearCalls();

    SMAppService::Status mainAppStatus() override;
    void registerMainApp() override;
    void unregisterMainApp() override;

private:
    mutable std::mutex mutex_;
    SMAppService::Status status_ = SMAppService::Status::notRegistered;
    bool requiresApproval_ = false;
    std::optional<NSError> registerFailure_;
    std::optional<NSError> unregisterFailure_;
    std::vector<Call> calls_;
};

}  // namespace quillet::sim
