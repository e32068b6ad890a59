#include "platform/concurrency/async_mutex.h"

namespace quillet {

void AsyncMutex::release() {
    Waiter next;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        // Still held: it passes to the first waiter, so no later arrival overtakes it.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    detail::scheduleResume(next.queue, std::move(next.ctx), next.handle);
}

bool AsyncMutex::isHeld() const {
    std::lock_guard<std::mutex> lock(m_);
    return held_;
}

std::size_t AsyncMutex::waiterCount() const {
    std::lock_guard<std::mutex> lock(m_);
    return waiters_.size();
}

}  // namespace quillet
