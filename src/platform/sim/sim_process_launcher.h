// SimProcessLauncher: records the processes the program starts and never runs them.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/system/process.h"

namespace quillet::sim {

class SimProcessLauncher {
public:
    // Installs itself as the process launcher; the previous one comes back when destroyed.
    SimProcessLauncher();
    ~SimProcessLauncher();
    SimProcessLauncher(const SimProcessLauncher&) = delete;
    SimProcessLauncher& operator=(const SimProcessLauncher&) = delete;

    std::vector<ProcessLaunchRequest> launched() const;
    // The next launch fails with this POSIX error code (0: succeeds again).
    void failNextLaunch(int errorCode);

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<ProcessLaunchRequest> launched;
        int failure = 0;
        pid_t nextPid = 40000;
    };
    class Launcher;

    std::shared_ptr<State> state_;
    std::shared_ptr<ProcessLauncher> previous_;
};

}  // namespace quillet::sim
