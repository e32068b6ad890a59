/*
 * Checks which observers a post reaches, where their blocks run, and when delivery stops. An
 * observer without a queue runs inside post, so its effect can be checked on the next line; one
 * given a queue waits until the manual runtime is drained. Tokens are held in locals because
 * letting one go ends its registration.
 */
#include "platform/system/ns_notification_center.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(NSNotificationCenter, DeliversByNameAndSenderUntilTheTokenGoes) {
    ManualRuntime runtime;
    NSNotificationCenter center;
    const int senderA = 0, senderB = 0;
    std::vector<std::string> seen;
    ObserverToken byName = center.addObserver("Ping", nullptr, nullptr,
                                              [&](const NSNotification& n) { seen.push_back("name:" + n.name); });
    // senderA and senderB hold the same value, so this filter can tell them apart by address
    // alone.
    ObserverToken bySender = center.addObserver(std::nullopt, &senderA, nullptr,
                                                [&](const NSNotification& n) { seen.push_back("sender:" + n.name); });
    ObserverToken every = center.addObserver(std::nullopt, nullptr, nullptr,
                                             [&](const NSNotification& n) { seen.push_back("all:" + n.name); });

    // Ping from senderB misses the sender filter, and Pong from senderA misses the name filter.
    // The expected list also fixes delivery in order of registration.
    center.post("Ping", &senderB);
    center.post("Pong", &senderA, {{"key", PropertyList(std::int64_t{1})}});
    EXPECT_EQ(seen, (std::vector<std::string>{"name:Ping", "all:Ping", "sender:Pong", "all:Pong"}));

    seen.clear();
    // Two ways of ending a registration: through the center and through the token. The next Ping
    // from senderA would match all three observers, so a single entry shows that both took effect.
    center.removeObserver(byName);
    every.release();
    center.post("Ping", &senderA);
    EXPECT_EQ(seen, (std::vector<std::string>{"sender:Ping"}));
}

TEST(NSNotificationCenter, AnObserverWithAQueueGetsAJobThere) {
    ManualRuntime runtime;
    NSNotificationCenter center;
    int delivered = 0;
    bool onMain = false;
    ObserverToken token = center.addObserver("Later", nullptr, &mainQueue(), [&](const NSNotification& n) {
        ++delivered;
        // Asked inside the block, because the main queue is current only while its job runs.
        onMain = mainQueue().isCurrent() && n.userInfo.contains("k");
    });
    center.post("Later", nullptr, {{"k", PropertyList(true)}});
    EXPECT_EQ(delivered, 0);
    runtime.runUntilIdle();
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(onMain);
}

TEST(NSNotificationCenter, ABlockThatHoldsItsOwnerWeaklyDoesNothingOnceTheOwnerIsGone) {
    ManualRuntime runtime;
    NSNotificationCenter center;
    auto owner = std::make_shared<int>(0);
    ObserverToken token =
        center.addObserver("Tick", nullptr, nullptr, [weak = std::weak_ptr<int>(owner)](const NSNotification&) {
            if (auto o = weak.lock()) ++*o;
        });
    center.post("Tick");
    EXPECT_EQ(*owner, 1);
    std::weak_ptr<int> watch = owner;
    // Drops the last strong reference. The block is still registered, so the second post runs it
    // with a lock that yields null.
    owner.reset();
    center.post("Tick");
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace quillet
