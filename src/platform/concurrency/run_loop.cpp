/*
 * Delivers jobs signalled to a source on the main queue, one per turn, while the loop's current
 * mode is one the source was added in. signal() stores the job and schedules a drain; drain() asks
 * the loop whether the source is active and, if not, leaves the jobs queued. Adding a source,
 * pushing a mode or popping one schedules drains again, which is how held jobs get moving. The
 * loop refers to sources weakly, so their owners decide how long they live. Source and loop each
 * have a mutex, and the loop's is released before a source's is taken.
 */
#include "platform/concurrency/run_loop.h"

#include <algorithm>

#include "foundation/while_alive.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

// The constructor is private, so make_shared can't reach it. Shared ownership is required because
// scheduleDrain uses weak_from_this.
std::shared_ptr<CFRunLoopSource> CFRunLoopSource::create() {
    return std::shared_ptr<CFRunLoopSource>(new CFRunLoopSource());
}

void CFRunLoopSource::signal(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!valid_) return;
        pending_.push_back(std::move(job));
    }
    scheduleDrain();
}

void CFRunLoopSource::scheduleDrain() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // One posted drain is enough however many jobs wait: three signals before the next turn
        // put one item on the main queue, and each drain asks for the next.
        if (!valid_ || pending_.empty() || drainScheduled_) return;
        drainScheduled_ = true;
    }
    // Weak: a source that goes away takes its undelivered jobs with it.
    mainQueue().enqueue(whileAlive(weak_from_this(), [](CFRunLoopSource& self) { self.drain(); }));
}

void CFRunLoopSource::drain() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Cleared before the mode check can return early. If it stayed set, a source held back
        // once could never be scheduled again.
        drainScheduled_ = false;
    }
    // Held back outside the source's modes; adding the source or changing the mode kicks it again.
    if (!RunLoop::main().isActive(*this)) return;
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Checked again because the lock was free during the mode check, when another thread may
        // have invalidated the source.
        if (!valid_ || pending_.empty()) return;
        job = std::move(pending_.front());
        pending_.pop_front();
    }
    // One job per turn of the main queue, like one callout per loop iteration. The next turn
    // is asked for even when the job throws, so the jobs behind it are not held back.
    struct NextTurn {
        CFRunLoopSource* source;
        // Runs on return and on unwinding alike, and posts nothing if the queue is empty by then.
        ~NextTurn() { source->scheduleDrain(); }
    } nextTurn{this};
    job();
    // Destroys the job's captures before nextTurn posts the next drain; job was declared first and
    // would otherwise outlive it.
    job = Job();
}

void CFRunLoopSource::invalidate() {
    // Declared outside the locked block, so the jobs are destroyed after the mutex is released. A
    // capture whose destructor calls back into this source would otherwise deadlock.
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_);
        valid_ = false;
        dropped.swap(pending_);
    }
}

bool CFRunLoopSource::isValid() const {
    std::lock_guard<std::mutex> lock(m_);
    return valid_;
}

// A job leaves the queue before it is called, so the one running now isn't counted.
std::size_t CFRunLoopSource::pendingCount() const {
    std::lock_guard<std::mutex> lock(m_);
    return pending_.size();
}

RunLoop& RunLoop::main() { return Runtime::current().mainRunLoop(); }

namespace {
// The modes that kCFRunLoopCommonModes stands for. A source added in the common modes is in each
// of them (and may be removed from one alone); the set's own name stays to remove it from all.
const CFRunLoopMode* const kCommonModes[] = {&kCFRunLoopDefaultMode, &NSModalPanelRunLoopMode,
                                             &NSEventTrackingRunLoopMode};
}  // namespace

void RunLoop::addSource(const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) {
    if (!source) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        auto& entry = sources_[source.get()];
        // A newly created entry holds an empty weak pointer and is filled in here too.
        if (entry.first.lock() != source) entry = {source, {}};  // a stale entry at a reused address
        entry.second.insert(mode);
        if (mode == kCFRunLoopCommonModes) {
            for (const CFRunLoopMode* common : kCommonModes) entry.second.insert(*common);
        }
    }
    // Jobs signalled before the source was added are still waiting and need a drain. The loop's
    // lock is already released.
    source->scheduleDrain();
}

void RunLoop::removeSource(const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) {
    if (!source) return;
    std::lock_guard<std::mutex> lock(m_);
    auto it = sources_.find(source.get());
    if (it == sources_.end()) return;
    // The entry belongs to an earlier source that had this address, so it goes, and there is
    // nothing to remove for this one.
    if (it->second.first.lock() != source) {
        sources_.erase(it);
        return;
    }
    it->second.second.erase(mode);
    if (mode == kCFRunLoopCommonModes) {
        for (const CFRunLoopMode* common : kCommonModes) it->second.second.erase(*common);
    }
    // A common-modes source holds four names. Removing the default mode leaves three and keeps the
    // entry; removing the common modes clears the rest and the entry goes.
    if (it->second.second.empty()) sources_.erase(it);
}

bool RunLoop::containsSource(const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) const {
    if (!source) return false;
    std::lock_guard<std::mutex> lock(m_);
    auto it = sources_.find(source.get());
    if (it == sources_.end() || it->second.first.lock() != source) return false;
    // Compares the name as given, so the common set's name is still found after one of its modes
    // was removed alone.
    return it->second.second.count(mode) > 0;
}

CFRunLoopMode RunLoop::currentMode() const {
    std::lock_guard<std::mutex> lock(m_);
    return modeStack_.empty() ? kCFRunLoopDefaultMode : modeStack_.back();
}

void RunLoop::pushMode(const CFRunLoopMode& mode) {
    {
        std::lock_guard<std::mutex> lock(m_);
        modeStack_.push_back(mode);
    }
    // Called after unlocking, since kickAll takes the same non-recursive mutex.
    kickAll();
}

void RunLoop::popMode() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // A pop without a matching push leaves the loop in the default mode.
        if (!modeStack_.empty()) modeStack_.pop_back();
    }
    kickAll();
}

// Asked by drain() on each turn. The address comparison rejects an entry left behind by a
// destroyed source.
bool RunLoop::isActive(const CFRunLoopSource& source) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = sources_.find(&source);
    if (it == sources_.end() || it->second.first.lock().get() != &source) return false;
    const CFRunLoopMode& mode = modeStack_.empty() ? kCFRunLoopDefaultMode : modeStack_.back();
    return it->second.second.count(mode) > 0;
}

void RunLoop::kickAll() {
    // Strong references keep each source alive while it is scheduled outside the lock. Expired
    // entries are erased in the same pass.
    std::vector<CFRunLoopSourceRef> live;
    {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = sources_.begin(); it != sources_.end();) {
            if (auto s = it->second.first.lock()) {
                live.push_back(std::move(s));
                ++it;
            } else {
                it = sources_.erase(it);
            }
        }
    }
    for (auto& s : live) s->scheduleDrain();
}

CFRunLoopRef CFRunLoopGetMain() { return &RunLoop::main(); }

void CFRunLoopAddSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) {
    if (loop) loop->addSource(source, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) {
    if (loop) loop->removeSource(source, mode);
}

bool CFRunLoopContainsSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const CFRunLoopMode& mode) {
    return loop && loop->containsSource(source, mode);
}

// A null loop yields an empty mode name, not the default mode.
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef loop) { return loop ? loop->currentMode() : CFRunLoopMode(); }

void CFRunLoopSourceInvalidate(const CFRunLoopSourceRef& source) {
    if (source) source->invalidate();
}

bool CFRunLoopSourceIsValid(const CFRunLoopSourceRef& source) { return source && source->isValid(); }

}  // namespace quillet
