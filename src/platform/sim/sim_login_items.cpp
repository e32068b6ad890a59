/*
 * Keeps a registration status that tests set directly or that registering and unregistering
 * change. One mutex guards the status, the scripted failures and the call log. A register or
 * unregister call is logged first, then either updates the status or throws the failure waiting
 * for it.
 */
#include "platform/sim/sim_login_items.h"

#include <utility>

namespace quillet::sim {

void SimLoginItems::setStatus(SMAppService::Status status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void SimLoginItems::setRequiresApproval(bool requiresApproval) {
    std::lock_guard lock(mutex_);
    requiresApproval_ = requiresApproval;
}

void SimLoginItems::failNextRegister(NSError error) {
    std::lock_guard lock(mutex_);
    registerFailure_ = std::move(error);
}

void SimLoginItems::failNextUnregister(NSError error) {
    std::lock_guard lock(mutex_);
    unregisterFailure_ = std::move(error);
}

std::vector<SimLoginItems::Call> SimLoginItems::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SimLoginItems::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

SMAppService::Status SimLoginItems::mainAppStatus() {
    std::lock_guard lock(mutex_);
    return status_;
}

void SimLoginItems::registerMainApp() {
    std::optional<NSError> failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call::registerApp);
        if (!registerFailure_) {
            status_ = requiresApproval_ ? SMAppService::Status::requiresApproval : SMAppService::Status::enabled;
            return;
        }
        // The swap leaves registerFailure_ empty, so the failure is thrown once and the next
        // registration succeeds. The throw waits until the lock is released.
        failure.swap(registerFailure_);
    }
    throw *failure;
}

void SimLoginItems::unregisterMainApp() {
    std::optional<NSError> failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call::unregister);
        if (!unregisterFailure_) {
            status_ = SMAppService::Status::notRegistered;
            return;
        }
        // Same hand-over as for registering, with a failure slot of its own: a failure scripted
        // for one call does not touch the other.
        failure.swap(unregisterFailure_);
    }
    throw *failure;
}

}  // namespace quillet::sim
