/*
 * Exercises set settings, whose value is a base set edited by a stored list, and optional
 * settings, whose value is absent when nothing usable is stored. The tests write through the
 * observer, the preferences holder or the defaults object beneath it, then check what is stored,
 * the value read back and the calls that closures received. Keep each token in scope for as long
 * as its closure should hear changes.
 */
#include "preferences/set_preference_observer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "preferences/optional_preference_observer.h"
#include "preferences/preferences_test_support.h"

namespace quillet {
namespace {

using Set = std::set<std::string>;
using List = std::vector<std::string>;

class SetPreferenceObserverTest : public testing::PreferencesTest {
protected:
    // The base set is {a, b}, so an entry "-a" takes away a built-in element while "c" adds a new
    // one. The expected sets below all start from this base.
    std::shared_ptr<SetPreferenceObserver<std::string>> makeObserver() {
        return SetPreferenceObserver<std::string>::create(*preferences_, "set", Set{"a", "b"}, "-");
    }
    // Reads the store and not the observer, so a test can tell the recorded edits from the merged
    // set.
    std::optional<List> storedList() { return preferences_->storedStringArray("set"); }
};

TEST_F(SetPreferenceObserverTest, TheStoredListEditsTheBaseSetInOrder) {
    struct Case {
        std::optional<List> list;
        Set merged;
    };
    // Order decides: with "c", "-c" the element is added and then erased, while with "-c", "c" the
    // erasure finds nothing and the addition stays. A bare "-" asks to erase the empty string,
    // which the set does not hold, so nothing changes.
    const Case cases[] = {
        {std::nullopt, {"a", "b"}},         {List{}, {"a", "b"}},
        {List{"-a", "c"}, {"b", "c"}},      {List{"c", "-c"}, {"a", "b"}},
        {List{"-c", "c"}, {"a", "b", "c"}}, {List{"-z"}, {"a", "b"}},
        {List{"a", "-"}, {"a", "b"}},
    };
    auto observer = makeObserver();
    for (const Case& c : cases) EXPECT_EQ(observer->mergedSet(c.list), c.merged);

    preferences_->setStringArray(List{"-a", "c"}, "set");
    EXPECT_EQ(observer->value(), (Set{"b", "c"}));
    // Going through the defaults object gets a number into the array. It converts to no list, so
    // the observer compares the old {b, c} with the plain base {a, b}, sees a difference and
    // reloads.
    preferences_->defaultsObject()->setObject(PropertyList::Array{"-a", std::int64_t{1}}, "set");
    EXPECT_EQ(observer->value(), (Set{"a", "b"})) << "a list that is not all texts counts as none";
}

// A closure waits for the main thread while the main thread edits the same setting: the
// edit must not wait for the closure's thread in turn.
TEST_F(SetPreferenceObserverTest, ClosuresRunWithNoLockHeldAndNoEditIsLost) {
    auto observer = makeObserver();
    const auto mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool inClosure = false, mainEdited = false, mainEditSeenInTime = false;
    auto token = observer->addObserver([&](const Set&) {
        // An announcement on the main thread must not wait, since that thread is the one that sets
        // mainEdited.
        if (std::this_thread::get_id() == mainThread) return;
        std::unique_lock lock(mutex);
        // The main thread's removal finds the editor thread still announcing and leaves its value
        // to it. The closure is then called a second time on the editor thread, after the wait,
        // and returns here.
        if (inClosure) return;
        inClosure = true;
        changed.notify_all();
        // Bounded, so that the deadlock this guards against fails the test instead of hanging it.
        mainEditSeenInTime = changed.wait_for(lock, std::chrono::seconds(10), [&] { return mainEdited; });
    });
    std::thread editor([&] { observer->insert("c"); });
    {
        std::unique_lock lock(mutex);
        // Past this point the insertion is stored and the closure is running, so the removal below
        // is sure to overlap an announcement.
        changed.wait(lock, [&] { return inClosure; });
    }
    // Has to return while the closure is still waiting. If the announcement held a lock that this
    // edit needs, mainEdited would stay false until the closure's ten seconds ran out.
    observer->remove("a");
    {
        std::lock_guard lock(mutex);
        mainEdited = true;
    }
    changed.notify_all();
    // Joined before the checks because mainEditSeenInTime is written by the editor thread and read
    // below without the mutex.
    editor.join();
    EXPECT_TRUE(mainEditSeenInTime);
    // Both edits are there, the removal first because "-" sorts before the letters.
    EXPECT_EQ(storedList(), (List{"-a", "c"}));
    EXPECT_EQ(observer->value(), (Set{"b", "c"}));
}

TEST_F(SetPreferenceObserverTest, InsertAndRemoveKeepASortedEditList) {
    auto observer = makeObserver();
    std::vector<Set> seen;
    auto token = observer->addObserver([&](const Set& v) { seen.push_back(v); });
    int writes = 0;
    // Counts writes to the key itself, apart from the observer's closure, so that a write which
    // leaves the merged set alone can be told from no write.
    auto counting = preferences_->defaultsObject()->observe("set", [&](const auto&, const auto&) { ++writes; });

    observer->remove("a");
    EXPECT_EQ(storedList(), List{"-a"});
    EXPECT_EQ(observer->value(), (Set{"b"}));

    // Drops "-a" and lists "a" instead, although the base set already holds it: the list keeps the
    // explicit choice.
    observer->insert("a");
    EXPECT_EQ(storedList(), List{"a"});
    EXPECT_EQ(observer->value(), (Set{"a", "b"}));

    observer->insert("d");
    observer->insert("c");
    observer->remove("a");
    EXPECT_EQ(storedList(), (List{"-a", "c", "d"}));
    // The list went from "-a" to "a", then gained "d" and "c", and last swapped "a" for "-a": five
    // edits, each of which changed it.
    EXPECT_EQ(writes, 5);

    observer->insert("c");  // already listed: nothing is written
    EXPECT_EQ(writes, 5);

    const auto callsBefore = seen.size();
    observer->remove("z");  // not in the base set: recorded, but the value does not move
    EXPECT_EQ(storedList(), (List{"-a", "-z", "c", "d"}));
    EXPECT_EQ(writes, 6);
    EXPECT_EQ(seen.size(), callsBefore);
    EXPECT_EQ(seen.back(), (Set{"b", "c", "d"}));
}

TEST_F(SetPreferenceObserverTest, AnEditThatLeavesTheMergedSetAsItWasCallsNobody) {
    auto observer = makeObserver();
    int calls = 0;
    auto token = observer->addObserver([&](const Set&) { ++calls; });
    // This does write the list, now holding "a", but the merged set is {a, b} before and after, so
    // the observer does not reload. Only a change of the merged set reaches the closures.
    observer->insert("a");  // the base set already holds it
    preferences_->setBool(true, "another key");
    EXPECT_EQ(calls, 0);
    observer->reload();  // a direct reload always calls
    EXPECT_EQ(calls, 1);
}

TEST_F(SetPreferenceObserverTest, ResetReturnsToTheBaseAtOnce) {
    auto observer = makeObserver();
    observer->remove("a");
    std::vector<Set> seen;
    auto token = observer->addObserver([&](const Set& v) { seen.push_back(v); }, true);
    EXPECT_EQ(seen, std::vector<Set>{Set{"b"}});
    // The base value is put in place first and the key removed after. The removal is a change from
    // {b} to {a, b}, so the closure hears of it as well.
    observer->reset();
    EXPECT_EQ(observer->value(), (Set{"a", "b"}));
    EXPECT_EQ(storedList(), std::nullopt);
    EXPECT_EQ(seen.back(), (Set{"a", "b"}));
}

class OptionalPreferenceObserverTest : public testing::PreferencesTest {};

TEST_F(OptionalPreferenceObserverTest, SettingNothingRemovesTheKeyAndCallsOnce) {
    preferences_->setString("model-a", "battery model");
    auto observer = OptionalPreferenceObserver<std::string>::create(*preferences_, "battery model");
    EXPECT_EQ(observer->value(), "model-a");
    std::vector<std::optional<std::string>> seen;
    auto token = observer->addObserver([&](const std::optional<std::string>& v) { seen.push_back(v); });

    observer->setValue("model-a");  // equal to the stored one
    EXPECT_TRUE(seen.empty());
    preferences_->setString("x", "another key");
    EXPECT_TRUE(seen.empty());

    observer->setValue(std::nullopt);
    // The key must be gone from the store, not merely hold an empty value.
    EXPECT_EQ(preferences_->storedObject("battery model"), std::nullopt);
    EXPECT_EQ(seen, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST_F(OptionalPreferenceObserverTest, ValueIsAbsentUntilStoredAndAfterReset) {
    auto observer = OptionalPreferenceObserver<double>::create(*preferences_, "weight");
    EXPECT_EQ(observer->value(), std::nullopt);
    std::vector<std::optional<double>> seen;
    auto token = observer->addObserver([&](const std::optional<double>& v) { seen.push_back(v); }, true);
    preferences_->setInt(2, "weight");  // a whole number reads as a double
    EXPECT_EQ(observer->value(), 2.0);
    preferences_->setString("heavy", "weight");  // converts to nothing: absent
    EXPECT_EQ(observer->value(), std::nullopt);
    observer->setValue(0.5);
    observer->reset();
    EXPECT_EQ(observer->value(), std::nullopt);
    // In order: the immediate call before anything is stored, the whole number 2, the text that
    // does not convert, 0.5, and the reset. The text counts as a change because the value goes
    // from 2.0 to absent, even though the key is still stored.
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{std::nullopt, 2.0, std::nullopt, 0.5, std::nullopt}));
}

}  // namespace
}  // namespace quillet
