// ScopedAlternateSignalStack: gives the calling thread a signal stack of its own for as long as
// it lives, so that a fatal-signal handler can still run when the thread's own stack has
// overflowed. Every thread the runtime starts makes one first; a thread that already has an
// alternate stack keeps it.
#pragma once

#include <cstddef>

namespace quillet {

class ScopedAlternateSignalStack {
public:
    // The usable size; a guard page lies below it.
    static constexpr std::size_t kSize = 64 * 1024;

    ScopedAlternateSignalStack();
    ~ScopedAlternateSignalStack();
    ScopedAlternateSignalStack(const ScopedAlternateSignalStack&) = delete;
    ScopedAlternateSignalStack& operator=(const ScopedAlternateSignalStack&) = delete;

    // This one is the thread's alternate stack (none when the memory could not be had or the
    // thread had one already).
    bool installed() const { return stack_ != nullptr; }

    // The calling thread has an alternate signal stack, whoever gave it.
    static bool currentThreadHasOne();

private:
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    void* stack_ = nullptr;
};

}  // namespace quillet
