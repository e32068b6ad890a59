#include "foundation/while_alive.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace quillet {
namespace {

struct SharedOwner : std::enable_shared_from_this<SharedOwner> {
    explicit SharedOwner(std::vector<std::string>& into) : log(into) {}
    ~SharedOwner() {
        log.push_back(std::this_thread::get_id() == mainId ? "destroyed on main" : "destroyed on worker");
    }
    std::vector<std::string>& log;
    std::thread::id mainId = std::this_thread::get_id();
};

struct PlainOwner {
    explicit PlainOwner(std::vector<std::string>& into) : log(into) {}
    std::vector<std::string>& log;
    WeakHandleFactory<PlainOwner> weakHandles{this};
};

TEST(WhileAlive, SharedOwnerRunsWithItsArgumentsUntilItGoes) {
    std::vector<std::string> log;
    auto owner = std::make_shared<SharedOwner>(log);
    std::function<void(const std::string&, int)> callback =
        whileAlive(owner->weak_from_this(), [](SharedOwner& self, const std::string& word, int count) {
            self.log.push_back(word + " " + std::to_string(count));
        });
    const auto copy = callback;
    callback("first", 1);
    copy("copy", 2);
    owner.reset();
    callback("late", 3);
    copy("late copy", 4);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "copy 2", "destroyed on main"}));
}

TEST(WhileAlive, HandleOwnerRunsUntilDestroyedOrInvalidated) {
    for (const bool invalidate : {false, true}) {
        SCOPED_TRACE(invalidate ? "invalidated" : "destroyed");
        std::vector<std::string> log;
        std::function<void(int)> callback;
        {
            PlainOwner owner(log);
            callback =
                whileAlive(owner.weakHandles, [](PlainOwner& self, int n) { self.log.push_back(std::to_string(n)); });
            const auto copy = callback;
            callback(1);
            copy(2);
            if (invalidate) {
                owner.weakHandles.invalidate();
                callback(3);
                EXPECT_EQ(owner.weakHandles.handle().get(), nullptr);
            }
        }
        callback(4);  // the owner's storage is gone: reaching it would be a use after free
        EXPECT_EQ(log, (std::vector<std::string>{"1", "2"}));
    }
}

// Why an owner invalidates first: a member that calls back while it is destroyed (a token that
// notifies, a view that fires its action) must not reach the half-destroyed owner.
TEST(WhileAlive, InvalidatingFirstKeepsCallbacksFromMembersBeingDestroyed) {
    struct CallsOnDestruction {
        std::function<void()> call;
        ~CallsOnDestruction() {
            if (call) call();
        }
    };
    struct Owner {
        Owner(bool first, int& calls) : invalidateFirst(first) {
            member.call = whileAlive(weakHandles, [&calls](Owner&) { ++calls; });
        }
        ~Owner() {
            if (invalidateFirst) weakHandles.invalidate();
        }
        bool invalidateFirst;
        WeakHandleFactory<Owner> weakHandles{this};
        CallsOnDestruction member;  // destroyed before the factory
    };
    int calls = 0;
    { Owner owner(false, calls); }
    EXPECT_EQ(calls, 1);
    { Owner owner(true, calls); }
    EXPECT_EQ(calls, 1);
}

// Posted across threads: the last reference let go on another thread while a call runs waits
// for the call's end, and a call that starts after the owner went elsewhere does nothing.
TEST(WhileAlive, SharedOwnerLetGoOnAnotherThread) {
    std::vector<std::string> log;
    auto owner = std::make_shared<SharedOwner>(log);
    std::binary_semaphore entered(0), released(0);
    auto callback = whileAlive(owner->weak_from_this(), [&](SharedOwner& self) {
        entered.release();
        released.acquire();
        self.log.push_back("called");
    });
    std::thread worker(callback);
    entered.acquire();
    owner.reset();  // the worker's lock is the last reference now
    EXPECT_TRUE(log.empty());
    released.release();
    worker.join();
    EXPECT_EQ(log, (std::vector<std::string>{"called", "destroyed on worker"}));

    std::vector<std::string> lateLog;
    auto gone = std::make_shared<SharedOwner>(lateLog);
    auto late = whileAlive(gone->weak_from_this(), [](SharedOwner& self) { self.log.push_back("called"); });
    std::thread([&] { gone.reset(); }).join();
    std::thread(late).join();
    EXPECT_EQ(lateLog, (std::vector<std::string>{"destroyed on worker"}));
}

}  // namespace
}  // namespace quillet
