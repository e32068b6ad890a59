/*
 * The launcher installed in the platform and the object a test holds share one State, so launches
 * made anywhere in the program appear in launched(), and a failure set by the test reaches the
 * next launch; the State's mutex guards both directions.
 */
#include "platform/sim/sim_process_launcher.h"

#include <cstring>
#include <utility>

#include "platform/ns_error.h"

namespace quillet::sim {

class SimProcessLauncher::Launcher final : public ProcessLauncher {
public:
    explicit Launcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

    pid_t launch(const ProcessLaunchRequest& request) override {
        std::lock_guard lock(state_->mutex);
        // Taking the code out leaves 0 behind, so one scripted failure stops one launch, which is
        // neither recorded nor given a pid.
        if (int failure = std::exchange(state_->failure, 0)) {
            throw NSError(NSPOSIXErrorDomain, failure, std::strerror(failure));
        }
        state_->launched.push_back(request);
        return state_->nextPid++;
    }

private:
    std::shared_ptr<State> state_;
};

SimProcessLauncher::SimProcessLauncher() : state_(std::make_shared<State>()) {
    previous_ = ProcessLauncher::install(std::make_shared<Launcher>(state_));
}

SimProcessLauncher::~SimProcessLauncher() { ProcessLauncher::install(previous_); }

std::vector<ProcessLaunchRequest> SimProcessLauncher::launched() const {
    std::lock_guard lock(state_->mutex);
    return state_->launched;
}

void SimProcessLauncher::failNextLaunch(int errorCode) {
    std::lock_guard lock(state_->mutex);
    state_->failure = errorCode;
}

}  // namespace quillet::sim
