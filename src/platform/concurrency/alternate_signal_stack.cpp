#include "platform/concurrency/alternate_signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quillet {

bool ScopedAlternateSignalStack::currentThreadHasOne() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return false;
    return (current.ss_flags & SS_DISABLE) == 0;
}

ScopedAlternateSignalStack::ScopedAlternateSignalStack() {
    if (currentThreadHasOne()) return;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t size = kSize;
    if (const long minimum = sysconf(_SC_MINSIGSTKSZ); minimum > 0 && static_cast<std::size_t>(minimum) > size) {
        size = (static_cast<std::size_t>(minimum) + page - 1) / page * page;
    }
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    // A handler that runs past the end faults on the guard page instead of writing over memory.
    mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size + page);
        return;
    }
    mapping_ = mapping;
    mappingSize_ = size + page;
    stack_ = stack.ss_sp;
}

ScopedAlternateSignalStack::~ScopedAlternateSignalStack() {
    if (!stack_) return;
    // Only our own stack is switched off: something may have put another in its place.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack_) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) != 0) return;  // running on it: the memory stays
    }
    munmap(mapping_, mappingSize_);
}

}  // namespace quillet
