// TimedJobHeap: jobs waiting for a deadline, for the runtimes' queues. The earliest deadline
// comes first; jobs with the same deadline come in the order they were posted. Not
// thread-safe: its owner keeps it under its own lock, and destroys the jobs it hands back
// outside that lock (a job's captures may post more work).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/job.h"

namespace quillet::detail {

struct NoTarget {
    bool operator==(const NoTarget&) const = default;
};

// Target says where a due job goes (a queue of the owner's), when the owner has several.
template <class Target = NoTarget>
class TimedJobHeap {
public:
    // Adds a job; true when it is now the earliest, so a loop that waits must wake sooner.
    bool push(Clock::time_point deadline, Job job, Target target = {}) {
        const std::uint64_t seq = nextSeq_++;
        entries_.push_back(Entry{deadline, seq, std::move(target), std::move(job)});
        std::push_heap(entries_.begin(), entries_.end(), later);
        return entries_.front().seq == seq;
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    std::optional<Clock::time_point> nextDeadline() const {
        if (entries_.empty()) return std::nullopt;
        return entries_.front().deadline;
    }
    bool hasDue(Clock::time_point now) const { return !entries_.empty() && entries_.front().deadline <= now; }

    // Takes the jobs due by now, in order: f(target, job) for each.
    template <class F>
    void popDue(Clock::time_point now, F&& f) {
        while (hasDue(now)) {
            std::pop_heap(entries_.begin(), entries_.end(), later);
            Entry e = std::move(entries_.back());
            entries_.pop_back();
            f(std::move(e.target), std::move(e.job));
        }
    }

    // Takes out the jobs whose target is `target`.
    std::vector<Job> removeTarget(const Target& target) {
        std::vector<Job> removed;
        auto mine = std::stable_partition(entries_.begin(), entries_.end(),
                                          [&](const Entry& e) { return !(e.target == target); });
        for (auto it = mine; it != entries_.end(); ++it) removed.push_back(std::move(it->job));
        entries_.erase(mine, entries_.end());
        std::make_heap(entries_.begin(), entries_.end(), later);
        return removed;
    }

    // Takes out every job.
    std::vector<Job> takeAll() {
        std::vector<Job> all;
        all.reserve(entries_.size());
        for (auto& e : entries_) all.push_back(std::move(e.job));
        entries_.clear();
        return all;
    }

private:
    struct Entry {
        Clock::time_point deadline;
        std::uint64_t seq;
        Target target;
        Job job;
    };
    // Heap order: the earliest deadline, then the earliest posted, on top.
    static bool later(const Entry& a, const Entry& b) {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
    }

    std::vector<Entry> entries_;
    std::uint64_t nextSeq_ = 0;
};

}  // namespace quillet::detail
