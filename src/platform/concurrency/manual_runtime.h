// The runtime of tests and the demo: one thread (the one that constructs it, the "driver")
// runs every executor in a fixed order (main, global, then serial executors in the order
// they were first used), and time moves only when the test says so. Tests never sleep.
//
//   ManualRuntime rt;            // installed until rt goes away
//   ... enqueue work, spawn tasks ...
//   rt.runUntilIdle();           // runs everything that is due now
//   rt.advance(300ms);           // moves the clocks, running what falls due in time order
//
// While installed, the test body counts as the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/date.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

class Executor;

class ManualRuntime final : public Runtime {
public:
    // 2025-01-06 09:00:00 UTC, a Monday.
    static constexpr double kInitialSecondsSince1970 = 1736154000.0;
    // The continuous and media clocks start here (an uptime, never zero).
    static constexpr Clock::time_point kInitialNow = Clock::time_point(std::chrono::seconds(1000));

    ManualRuntime();
    // Discards the work that has not run (destroying what it captured) and restores the
    // previously installed runtime.
    ~ManualRuntime() override;

    // The installed runtime if it is a manual one.
    static ManualRuntime* installedManual();

    // Runs every job that is due, round-robin over the executors in their fixed order,
    // until none is left. The driver thread only.
    void runUntilIdle();

    // Moves the clocks on by d. Jobs that fall due meanwhile run in time order, each
    // with the clock at its deadline; then the clock reads now + d and due work runs.
    void advance(Duration d);

    // Moves the clock to the next deadline (if any) and runs what is due; false when none.
    bool advanceToNextDeadline();

    // Sets the wall clock only (the continuous and media clocks stay). Jobs on a wall-clock
    // deadline move with it: those it passes run at the next drain.
    void setWallClock(double secondsSince1970);
    void setWallClock(Date date) { setWallClock(date.timeIntervalSince1970); }

    // The machine sleeps for d: the wall and continuous clocks move on, the media clock
    // does not. What fell due runs after the wake, in time order.
    void simulateSleep(Duration d);

    // For real I/O: runs due work and waits (really) for other threads to post jobs, until
    // predicate() holds (true) or realTimeout passes (false). Never moves the clocks. The
    // predicate is checked after each drain and every few milliseconds.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realTimeout);

    // The executors stop for good at once, as when their process dies: the jobs waiting on
    // them are discarded, and so are later ones; every task waiting to go on on one of them,
    // which can therefore never run again, is destroyed where it waits, its frames unrun, and
    // never finishes (what awaits it waits for good). Serial executors only, from the test body
    // between jobs. Tasks waiting elsewhere, and what they hold, are left alone.
    void killExecutors(const std::vector<const Executor*>& executors);

    // The earliest deadline of a timed job, if any.
    std::optional<Clock::time_point> nextDeadline() const;

    // Jobs enqueued and not yet run, due or not.
    std::size_t pendingJobs() const;

    Clock::time_point now() const override;
    double mediaSeconds() const override;
    double secondsSince1970() const override;
    void blockFor(Duration d) override;

    std::shared_ptr<detail::Queue> mainQueue() override;
    std::shared_ptr<detail::Queue> globalQueue() override;
    std::shared_ptr<detail::Queue> makeSerialQueue(const std::string& label) override;
    // A real thread (the only one not run by the driver): its timed jobs wait in this
    // runtime's timed-job heap and go to the thread when the manual clock reaches them, and are
    // discarded with the runtime.
    std::shared_ptr<detail::Queue> makeDedicatedThreadQueue(const std::string& label) override;

    struct Core;

private:
    void requireDriver(const char* what) const;
    // runUntilIdle, taking timed jobs only up to dueBy.
    void drain(Clock::time_point dueBy);
    void setNow(Clock::time_point t);

    std::shared_ptr<Core> core_;
};

}  // namespace quillet
