// TerminationSignals: SIGTERM and SIGINT as a request to quit. main blocks both before any
// thread exists, so every thread inherits the mask and no handler runs in a signal's context;
// a thread of the listener's own reads them through a signalfd and queues one
// NSApplication::terminate on the main queue for each. A second signal while the quit waits
// changes nothing: the termination's fallback bounds the wait.
#pragma once

#include <thread>

namespace quillet {

class TerminationSignals {
public:
    // Blocks SIGTERM and SIGINT in the calling thread (and so in the threads it makes later).
    static void blockInProcess();

    // Listens while it lives; does nothing when the signals are not blocked in the calling
    // thread (they then keep their default action).
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool isListening() const { return thread_.joinable(); }

private:
    void listen() const;

    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace quillet
