/*
 * Checks how ObserverList delivers, using callbacks that record their calls so that order and
 * count can be compared. The cases cover changes made from inside a callback, nested deliveries
 * and the destruction of what a callback owns. Tokens are kept in variables because destroying one
 * ends its registration.
 */
#include "foundation/observer_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

TEST(ObserverList, CallsEachCallbackInRegistrationOrderUntilItsTokenGoes) {
    ObserverList<void(const std::string&)> list;
    std::vector<std::string> seen;
    auto first = list.add([&](const std::string& v) { seen.push_back("first " + v); });
    // The optional lets the token's destructor run at a chosen point, while first is ended by
    // release().
    std::optional<ObserverToken> second = list.add([&](const std::string& v) { seen.push_back("second " + v); });
    list.notify("a");
    second.reset();
    list.notify("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"first a", "second a", "first b"}));
    EXPECT_FALSE(list.empty());
    first.release();
    first.release();
    EXPECT_TRUE(list.empty());
}

TEST(ObserverList, ChangesMadeDuringADeliveryCountFromTheNextOne) {
    ObserverList<void(int)> list;
    std::vector<std::string> seen;
    ObserverToken later, added;
    auto first = list.add([&](int v) {
        seen.push_back("first " + std::to_string(v));
        later.release();  // not reached yet in this delivery: skipped
        // notify() copied the entries before this add, so the new callback first hears 2. Without
        // the v == 1 guard, the second delivery would replace the token and so release that
        // callback before its turn.
        if (v == 1) added = list.add([&](int w) { seen.push_back("added " + std::to_string(w)); });
    });
    later = list.add([&](int v) { seen.push_back("later " + std::to_string(v)); });
    list.notify(1);
    list.notify(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"first 1", "first 2", "added 2"}));
}

TEST(ObserverList, ACallbackMayNotifyAgainAndReleaseItsOwnToken) {
    ObserverList<void(int)> list;
    std::vector<int> seen;
    ObserverToken token;
    token = list.add([&](int v) {
        seen.push_back(v);
        // notify(1) nests into 2 and 3, so the release at 3 happens with three calls of this
        // callback on the stack; the entries copied by notify() keep it alive until they return.
        if (v < 3) list.notify(v + 1);
        if (v == 3) token.release();
    });
    list.notify(1);
    list.notify(9);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ObserverList, ATokenMayOutliveItsListAndTheCallbackGoesWithTheList) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weak = captured;
    ObserverToken token;
    {
        ObserverList<void()> list;
        // Moving leaves the callback as sole owner of the integer, so weak expires exactly when
        // the callback is destroyed.
        token = list.add([captured = std::move(captured)] { ++*captured; });
        list.notify();
        EXPECT_EQ(*weak.lock(), 1);
    }
    EXPECT_TRUE(weak.expired());
    token.release();
}

// Releasing a token destroys its callback; what the callback held may release other tokens
// of the same list, which must not find the list's lock taken.
TEST(ObserverList, ACallbackIsDestroyedOutsideTheListsLock) {
    ObserverList<void()> list;
    auto inner = std::make_shared<ObserverToken>(list.add([] {}));
    struct ReleasesOnDestruction {
        std::shared_ptr<ObserverToken> token;
        ~ReleasesOnDestruction() {
            if (token) token->release();
        }
    };
    auto holder = std::make_shared<ReleasesOnDestruction>();
    // The moves build a chain: outer's callback owns holder, which owns the inner token. Releasing
    // outer therefore re-enters release() on the same list, where a mutex still held would block.
    holder->token = std::move(inner);
    auto outer = list.add([holder = std::move(holder)] {});
    outer.release();
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace quillet
