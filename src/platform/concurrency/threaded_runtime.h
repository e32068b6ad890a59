// The production runtime: real threads and the machine's clocks.
//
// One thread per SerialExecutor, a small pool for the global executor, and the main
// queue on its own thread or on the thread that calls runMain() (the application's).
#pragma once

#include <memory>

#include "platform/concurrency/runtime.h"

namespace quillet {

class ThreadedRuntime final : public Runtime {
public:
    struct Options {
        // The application's main() runs the main queue itself through runMain().
        bool mainOnCallingThread = false;
        // Threads of the global pool; 0 picks min(4, hardware threads).
        int globalThreads = 0;
    };

    ThreadedRuntime();
    explicit ThreadedRuntime(Options options);
    // Stops every thread of this runtime (not the dedicated-thread queues it made, which
    // belong to their owners); jobs not yet run are discarded.
    ~ThreadedRuntime() override;

    // With mainOnCallingThread: runs the main queue on the calling thread until stopMain().
    void runMain();
    // Makes runMain() return after the job it runs now. Any thread.
    void stopMain();

    Clock::time_point now() const override;
    double mediaSeconds() const override;
    double secondsSince1970() const override;
    void blockFor(Duration d) override;

    std::shared_ptr<detail::Queue> mainQueue() override;
    std::shared_ptr<detail::Queue> globalQueue() override;
    std::shared_ptr<detail::Queue> makeSerialQueue(const std::string& label) override;
    std::shared_ptr<detail::Queue> makeDedicatedThreadQueue(const std::string& label) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillet
