/*
 * Checks that a scoped alternate signal stack lasts exactly as long as its scope, gives way to one
 * the thread already has, and is present on the threads of the queues and the worker pool. The
 * tests ask the system which stack is active, from inside the thread in question, since the
 * setting belongs to each thread.
 */
#include "platform/concurrency/alternate_signal_stack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/thread_queue.h"

namespace quillet {
namespace {

// The calling thread's alternate signal stack; none while it has none.
void* currentStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0) return nullptr;
    return current.ss_sp;
}

TEST(AlternateSignalStack, LastsForItsScopeAndLeavesAThreadsOwnInPlace) {
    // A new thread gives the test a start without an alternate stack, which the first assertion
    // confirms.
    std::thread([] {
        ASSERT_EQ(currentStack(), nullptr);
        {
            const ScopedAlternateSignalStack outer;
            ASSERT_TRUE(outer.installed());
            void* const stack = currentStack();
            EXPECT_NE(stack, nullptr);
            {
                const ScopedAlternateSignalStack inner;
                EXPECT_FALSE(inner.installed()) << "the thread had one";
                EXPECT_EQ(currentStack(), stack);
            }
            // The inner object installed nothing, so its destructor must leave the outer stack
            // active.
            EXPECT_EQ(currentStack(), stack);
            // The handler may use all of it.
            static_cast<volatile char*>(stack)[ScopedAlternateSignalStack::kSize - 1] = 1;
            // Byte 0 is the lowest usable one, directly above the guard page.
            static_cast<volatile char*>(stack)[0] = 1;
        }
        EXPECT_EQ(currentStack(), nullptr) << "switched off before its memory goes";
    }).join();
}

TEST(AlternateSignalStack, EveryThreadTheRuntimeStartsHasOneOfItsOwn) {
    std::mutex mutex;
    std::map<std::thread::id, void*> stacks;
    const auto record = [&] {
        std::lock_guard lock(mutex);
        stacks[std::this_thread::get_id()] = currentStack();
    };

    const auto first = detail::ThreadQueue::started("signal stack 1");
    const auto second = detail::ThreadQueue::started("signal stack 2");
    first->sync(record);
    second->sync(record);

    // Each iteration waits for the others, so that every worker takes one.
    constexpr int kWorkers = 2;
    WorkerPool pool(kWorkers);
    std::condition_variable arrived;
    int waiting = 0;
    const std::thread::id caller = std::this_thread::get_id();
    // Three iterations for two workers and the caller: each blocks until all three have arrived,
    // so no thread can take two.
    pool.perform(kWorkers + 1, [&](int) {
        std::unique_lock lock(mutex);
        ++waiting;
        arrived.notify_all();
        // The time limit turns a pool that runs too few at once into a failure instead of a hang.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == kWorkers + 1; }));
        // The caller is left out because the runtime did not start it.
        if (std::this_thread::get_id() != caller) stacks[std::this_thread::get_id()] = currentStack();
    });

    // All four alive at once: neither the identifiers nor the stacks were used twice.
    first->close();
    second->close();
    ASSERT_EQ(stacks.size(), 4u);
    std::set<void*> distinct;
    for (const auto& [thread, stack] : stacks) {
        EXPECT_NE(stack, nullptr);
        distinct.insert(stack);
    }
    EXPECT_EQ(distinct.size(), stacks.size());
}

}  // namespace
}  // namespace quillet
