// ObserverList: the callbacks registered with one source of notifications, each kept until
// the token its registration returned is released.
//
// The contract, the same for every observer list of the program:
// - notify() calls, in registration order, the callbacks registered when it starts, on the
//   notifying thread and with no lock held: a callback may add, release or notify again.
// - A callback whose token is released before a delivery under way reaches it is skipped.
// - A delivery under way on another thread may still call a callback once after its token
//   was released, so a callback holds what it uses weakly when that can go first.
// - A callback is destroyed outside every lock of the list, when its token is released or
//   the list goes (whichever is first); a token that outlives its list does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quillet {

namespace detail {

struct ObserverListEntry {
    virtual ~ObserverListEntry() = default;
    std::atomic<bool> active{true};
};

struct ObserverListCore {
    std::mutex mutex;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::shared_ptr<ObserverListEntry>> entries;  // registration order
};

}  // namespace detail

// One registration: released when release() is called or the token is destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept
        : core_(std::exchange(other.core_, {})), id_(std::exchange(other.id_, 0)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::exchange(other.core_, {});
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { release(); }

    // Ends the registration; later calls, and calls after the list is gone, do nothing.
    void release() {
        std::shared_ptr<detail::ObserverListEntry> entry;
        if (auto core = std::exchange(core_, {}).lock()) {
            std::lock_guard lock(core->mutex);
            auto found = core->entries.find(id_);
            if (found != core->entries.end()) {
                entry = std::move(found->second);
                entry->active.store(false);
                core->entries.erase(found);
            }
        }
        // entry, and with it the callback, goes here, outside the lock.
    }

private:
    template <class Signature>
    friend class ObserverList;
    ObserverToken(std::weak_ptr<detail::ObserverListCore> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}

    std::weak_ptr<detail::ObserverListCore> core_;
    std::uint64_t id_ = 0;
};

template <class Signature>
class ObserverList;

template <class... Args>
class ObserverList<void(Args...)> {
public:
    using Callback = std::function<void(Args...)>;

    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] ObserverToken add(Callback callback) {
        auto entry = std::make_shared<Entry>(std::move(callback));
        std::lock_guard lock(core_->mutex);
        const std::uint64_t id = ++core_->nextId;
        core_->entries.emplace(id, std::move(entry));
        return ObserverToken(core_, id);
    }

    // Calls every callback registered now, as the contract above says.
    void notify(Args... args) const {
        std::vector<std::shared_ptr<detail::ObserverListEntry>> entries;
        {
            std::lock_guard lock(core_->mutex);
            entries.reserve(core_->entries.size());
            for (const auto& [id, entry] : core_->entries) entries.push_back(entry);
        }
        for (const auto& entry : entries) {
            if (entry->active.load()) static_cast<const Entry&>(*entry).callback(args...);
        }
    }

    bool empty() const {
        std::lock_guard lock(core_->mutex);
        return core_->entries.empty();
    }

    ~ObserverList() {
        // The callbacks go outside the lock, as they do when a token is released.
        std::map<std::uint64_t, std::shared_ptr<detail::ObserverListEntry>> entries;
        {
            std::lock_guard lock(core_->mutex);
            entries.swap(core_->entries);
        }
        for (const auto& [id, entry] : entries) entry->active.store(false);
    }

private:
    struct Entry final : detail::ObserverListEntry {
        explicit Entry(Callback c) : callback(std::move(c)) {}
        Callback callback;
    };

    const std::shared_ptr<detail::ObserverListCore> core_ = std::make_shared<detail::ObserverListCore>();
};

}  // namespace quillet
