/*
 * Checks the order in which a Published property tells its owner's and its own subscribers of a
 * change, how long a subscription lasts, and how a Binding uses its closures. A subscription lasts
 * as long as the AnyCancellable that sink() returns, so the tests keep that result in a variable.
 */
#include "platform/swiftui/observable_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/swiftui/binding.h"

namespace quillet {
namespace {

class Model : public ObservableObject {
public:
    // Hands itself over as the owner, which works because the ObservableObject base is built
    // before this member.
    Published<int> count{*this, 0};
};

TEST(Published, AnnouncesTheOwnerFirstAndHandsOutTheValueBeforeStoringIt) {
    Model model;
    std::vector<std::string> events;
    auto willChange =
        model.objectWillChange().sink([&] { events.push_back("willChange:" + std::to_string(model.count.get())); });
    auto values = model.count.publisher().sink([&](const int& v) {
        events.push_back("value " + std::to_string(v) + " while " + std::to_string(model.count.get()));
    });
    model.count.set(5);
    // Subscribing delivers the current 0 at once. Then set(5) announces the change and hands out
    // 5, both while get() still gives 0.
    EXPECT_EQ(events, (std::vector<std::string>{"value 0 while 0", "willChange:0", "value 5 while 0"}));
    EXPECT_EQ(model.count.get(), 5);
}

TEST(Combine, ACancelledSubscriberHearsNothingMore) {
    PassthroughSubject<int> subject;
    std::vector<int> first, second;
    // Declared before the first closure, which captures it by reference, and filled only once the
    // second subscription exists.
    AnyCancellable secondSubscription;
    auto firstSubscription = subject.sink([&](const int& v) {
        first.push_back(v);
        secondSubscription.cancel();  // cancelled in the middle of a send
    });
    secondSubscription = subject.sink([&](const int& v) { second.push_back(v); });
    subject.send(1);
    {
        // Ends with its scope, before the next send, so no 102 is added to second.
        auto scoped = subject.sink([&](const int& v) { second.push_back(100 + v); });
    }
    subject.send(2);
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_TRUE(second.empty());
}

// The publisher takes its subscribers with it: the closure and what it holds go when the
// publisher goes, and cancelling afterwards touches nothing of the publisher.
TEST(Combine, ACancellableMayOutliveItsPublisher) {
    auto received = std::make_shared<std::vector<int>>();
    std::weak_ptr<std::vector<int>> heldByTheClosure = received;
    AnyCancellable subscription;
    {
        PassthroughSubject<int> subject;
        // Moving the pointer in makes the closure the only owner of the vector, so the weak
        // pointer tells whether the closure still exists.
        subscription = subject.sink([received = std::move(received)](const int& v) { received->push_back(v); });
        subject.send(1);
        ASSERT_FALSE(heldByTheClosure.expired());
        EXPECT_EQ(*heldByTheClosure.lock(), std::vector<int>{1});
    }
    EXPECT_TRUE(heldByTheClosure.expired());
    subscription.cancel();
    // Cancelling twice must do no harm, and neither must moving a cancelled subscription.
    subscription.cancel();
    AnyCancellable moved = std::move(subscription);
}

TEST(Binding, ReadsAndWritesThroughItsClosures) {
    int stored = 1;
    Binding<int> binding([&] { return stored; }, [&](int v) { stored = v; });
    binding.setWrappedValue(4);
    EXPECT_EQ(stored, 4);
    EXPECT_EQ(binding.wrappedValue(), 4);
    // A constant binding drops what is written to it.
    auto constant = Binding<int>::constant(7);
    constant.setWrappedValue(8);
    EXPECT_EQ(constant.wrappedValue(), 7);
}

}  // namespace
}  // namespace quillet
