/*
 * Checks, mostly by changing the store or the server defaults and looking at once, how an observer
 * resolves its value, whom it tells and in what order. The checks need no waiting because the
 * store's change notice reloads the observer, and runs its closures, before the write returns. The
 * published copy is the exception: it changes when runtime_.runUntilIdle() drains the main queue.
 * Values that creation should find are put in the store or the server before the observer is made,
 * since create() does the first reload itself.
 */
#include "preferences/preference_observer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "preferences/observed_preference.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_test_support.h"

namespace quillet {

namespace {
enum class TestChannel { stable, beta };
}

// A specialization must stand in a namespace that encloses its template, so the unnamed namespace
// is closed before it and opened again after.
template <>
struct UserDefaultsRawRepresentable<TestChannel> {
    // Deducing std::pair turns both literals into const char*, so the two entries have one type
    // despite their different lengths, as std::array needs.
    static constexpr std::array rawValues{std::pair{TestChannel::stable, "stable"},
                                          std::pair{TestChannel::beta, "beta"}};
};

namespace {

// A server-defaultable key of type int; its built-in default in these tests is 600.
constexpr std::string_view kServerKey = PreferenceKeys::maxScreenshotTokens;

class PreferenceObserverTest : public testing::PreferencesTest {
protected:
    std::shared_ptr<PreferenceObserver<std::int64_t>> serverObserver() {
        return PreferenceObserver<std::int64_t>::create(*preferences_, std::string(kServerKey), 600);
    }
};

TEST_F(PreferenceObserverTest, WithNothingStoredTheDefaultIsPublishedOnceOnTheMainQueue) {
    auto observer = PreferenceObserver<bool>::create(*preferences_, "plain", true);
    int announcements = 0;
    // Attached before the queue runs, so it catches the publication that create() queued. That one
    // is made even for an unchanged default, because lastNotifiedValue starts empty and the first
    // reload has nothing to compare with.
    auto willChange = observer->objectWillChange().sink([&] { ++announcements; });
    EXPECT_TRUE(observer->value());
    EXPECT_FALSE(observer->isExplicitlySet());
    EXPECT_FALSE(observer->isServerDefaultable());
    EXPECT_EQ(announcements, 0);
    runtime_.runUntilIdle();
    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(observer->publishedValue().get());
}

TEST_F(PreferenceObserverTest, AnExplicitValueWinsOverTheServerDefaultWhichWinsOverTheBuiltInOne) {
    struct Case {
        const char* name;
        std::optional<PropertyList> stored;
        std::optional<ServerDefaultValue> server;
        std::int64_t value;
        bool isExplicitlySet;
    };
    // The stored real 650.0 converts to the integer 650 and counts as explicit; the stored text
    // "700" does not convert, so the server's 500 is used. A server default must hold exactly an
    // int64, so 500.0 and "500" both fall through to 600.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, 600, false},
        {"server only", std::nullopt, std::int64_t{500}, 500, false},
        {"stored and server", std::int64_t{700}, std::int64_t{500}, 700, true},
        {"stored default and server", std::int64_t{600}, std::int64_t{500}, 600, true},
        {"stored whole real", 650.0, std::int64_t{500}, 650, true},
        {"stored text", "700", std::int64_t{500}, 500, false},
        {"server of another type", std::nullopt, 500.0, 600, false},
        {"server text", std::nullopt, std::string("500"), 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store and one server, so each row sets or clears both before its
        // observer is created.
        if (c.stored) {
            preferences_->defaultsObject()->setObject(*c.stored, kServerKey);
        } else {
            preferences_->removeValue(kServerKey);
        }
        server_->set(kServerKey, c.server);
        auto observer = serverObserver();
        EXPECT_EQ(observer->value(), c.value);
        EXPECT_EQ(observer->isExplicitlySet(), c.isExplicitlySet);
    }
}

TEST_F(PreferenceObserverTest, KeysOutsideTheTableNeverTakeAServerDefault) {
    server_->set("plain", std::int64_t{5});
    auto observer = PreferenceObserver<std::int64_t>::create(*preferences_, "plain", 1);
    EXPECT_EQ(observer->value(), 1);
    // Creating an observer for a key outside the table skips registerObserver, so the count stays
    // the same while other is alive.
    const auto before = ServerDefaultedObserverRegistry::boxes().withLock([](auto& b) { return b.size(); });
    auto other = PreferenceObserver<std::int64_t>::create(*preferences_, "plain", 1);
    EXPECT_EQ(ServerDefaultedObserverRegistry::boxes().withLock([](auto& b) { return b.size(); }), before);
}

TEST_F(PreferenceObserverTest, AnIntegerServerDefaultIsIgnoredByADoubleObserver) {
    server_->set(kServerKey, std::int64_t{500});
    auto observer = PreferenceObserver<double>::create(*preferences_, std::string(kServerKey), 1.5);
    EXPECT_EQ(observer->value(), 1.5);
}

TEST_F(PreferenceObserverTest, WritingTheDefaultKeepsLaterServerDefaultsOutUntilReset) {
    auto observer = serverObserver();
    observer->setValue(600);
    EXPECT_TRUE(observer->isExplicitlySet());
    server_->set(kServerKey, std::int64_t{550});
    EXPECT_EQ(observer->value(), 600);

    // The stored 600 won over 550, but the reload still recorded 550 as the server default, and
    // that is what reset() falls back to.
    observer->reset();
    EXPECT_EQ(observer->value(), 550);
    EXPECT_FALSE(observer->isExplicitlySet());
    EXPECT_EQ(preferences_->storedObject(kServerKey), std::nullopt);
}

TEST_F(PreferenceObserverTest, ResetGoesToTheServerDefaultAtOnceEvenWithoutAStore) {
    server_->set(kServerKey, std::int64_t{550});
    auto store = std::make_shared<testing::TestPreferences>("no/defaults/object");
    auto observer = PreferenceObserver<std::int64_t>::create(*store, std::string(kServerKey), 600);
    observer->setValue(1);
    EXPECT_EQ(observer->value(), 1);  // only in memory: the store drops the write
    // No reload followed the dropped write, or the 1 would be gone. The 550 comes from reset()
    // itself, out of the server default that the reload in create() kept.
    observer->reset();
    EXPECT_EQ(observer->value(), 550);
}

// A payload that arrives while an observer is being created: its new default lands just
// after the observer's first lookup, and its re-resolution reaches whoever is registered then.
class PayloadArrivingDuringCreation final : public ServerDefaultSource {
public:
    std::optional<ServerDefaultValue> serverDefaultValue(std::string_view) override {
        // Copied before the new default is put in place, so the first lookup still returns the
        // old, empty one.
        const auto current = value_;
        if (!arrived_) {
            arrived_ = true;
            value_ = std::int64_t{500};
            reresolving_ = ServerDefaultedObserverRegistry::boxes().withLock(
                [](auto& boxes) { return ServerDefaultedObserverRegistry::liveObservers(boxes); });
        }
        return current;
    }
    void noteExplicitChange(std::string_view) override {}
    // Kept apart from the lookup so that the test can run it after create() has returned, on the
    // observers that were registered at the time of the lookup.
    void finishArrival() {
        for (const auto& observer : reresolving_) observer->reresolveServerDefault();
    }

private:
    bool arrived_ = false;
    std::optional<ServerDefaultValue> value_;
    std::vector<std::shared_ptr<ServerDefaultReresolvable>> reresolving_;
};

TEST_F(PreferenceObserverTest, AServerDefaultArrivingDuringCreationIsNotMissed) {
    auto source = std::make_shared<PayloadArrivingDuringCreation>();
    ServerDefaultSource::install(source);
    auto observer = serverObserver();
    // The first lookup found nothing, so the observer holds 600 until this reloads it. Had
    // create() registered it after the first reload, it would be absent from the list and stay at
    // 600.
    source->finishArrival();
    EXPECT_EQ(observer->value(), 500);
}

TEST_F(PreferenceObserverTest, TellsTheServerDefaultsWhenTheExplicitStateChanges) {
    preferences_->setInt(700, kServerKey);
    // The remote store re-resolves every observer from inside the call, this one included.
    server_->onNote = [](std::string_view) { ServerDefaultedObserverRegistry::reresolveAll(); };
    auto observer = serverObserver();
    // The flag starts false and the first reload finds 700 stored, so creation itself counts as a
    // change. The nested reload finds the flag already true and adds no second note.
    EXPECT_EQ(server_->notedKeys(), std::vector<std::string>{std::string(kServerKey)});

    observer->setValue(800);  // still explicit
    EXPECT_EQ(server_->notedKeys().size(), 1u);
    observer->reset();
    EXPECT_EQ(server_->notedKeys().size(), 2u);
    EXPECT_EQ(observer->value(), 600);
}

TEST_F(PreferenceObserverTest, AnnouncesEachNewValueOnce) {
    auto observer = PreferenceObserver<std::int64_t>::create(*preferences_, "count", 0);
    std::vector<std::int64_t> seen;
    auto token = observer->addObserver([&](const std::int64_t& v) { seen.push_back(v); });
    // setValue puts 5 in memory before the store's notice reloads, so the reload compares with the
    // last announced value, 0, and not with the current one; otherwise this write would look
    // unchanged.
    observer->setValue(5);
    observer->setValue(5);
    preferences_->setInt(6, "count");  // another component writes the key
    preferences_->setInt(6, "other");
    observer->modifyValue([](std::int64_t& v) { v += 1; });
    observer->reset();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 6, 7, 0}));
}

TEST_F(PreferenceObserverTest, AStoredNaNIsAnnouncedOnce) {
    auto observer = PreferenceObserver<double>::create(*preferences_, "ratio", 1.0);
    int calls = 0;
    auto token = observer->addObserver([&](const double& v) {
        ++calls;
        EXPECT_TRUE(std::isnan(v));
    });
    preferences_->setDouble(std::numeric_limits<double>::quiet_NaN(), "ratio");
    // NaN is unequal to itself, so a plain == in the reload would announce it again on both of
    // these calls.
    observer->reload();
    observer->reload();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::isnan(observer->value()));
}

TEST_F(PreferenceObserverTest, CallImmediatelyCallsOnceWithTheCurrentValue) {
    preferences_->setString("now", "text");
    auto observer = PreferenceObserver<std::string>::create(*preferences_, "text", "default");
    std::vector<std::string> seen;
    auto token = observer->addObserver([&](const std::string& v) { seen.push_back(v); }, true);
    EXPECT_EQ(seen, std::vector<std::string>{"now"});
    // "now" was already announced by the first reload, before the closure was added, so only the
    // immediate call reaches the closure.
    observer->reload();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PreferenceObserverTest, ReleasingTheTokenEndsTheRegistration) {
    auto observer = PreferenceObserver<bool>::create(*preferences_, "flag", false);
    int calls = 0;
    auto token = observer->addObserver([&](const bool&) { ++calls; });
    observer->setValue(true);
    token.reset();
    observer->setValue(false);
    EXPECT_EQ(calls, 1);

    // An observer released before its token: the token's release and later writes do nothing.
    auto lateToken = observer->addObserver([&](const bool&) { ++calls; });
    std::weak_ptr<PreferenceObserver<bool>> weak = observer;
    // This releases the test's pointer; it is not the observer's own reset(), which would be
    // called with an arrow. That the observer expires shows that neither the token, the followed
    // key nor the publications still queued keep it alive.
    observer.reset();
    EXPECT_TRUE(weak.expired());
    preferences_->setBool(true, "flag");
    lateToken.reset();
    EXPECT_EQ(calls, 1);
}

TEST_F(PreferenceObserverTest, ClosuresRunBeforeThePublishedCopyChanges) {
    auto observer = PreferenceObserver<std::int64_t>::create(*preferences_, "count", 0);
    runtime_.runUntilIdle();
    std::vector<std::int64_t> publishedDuringClosure;
    auto token = observer->addObserver(
        [&](const std::int64_t&) { publishedDuringClosure.push_back(observer->publishedValue().get()); });
    observer->setValue(3);
    // The publication is queued before the closures are called, but the queue runs only when
    // drained, so the closure still sees 0.
    EXPECT_EQ(publishedDuringClosure, std::vector<std::int64_t>{0});
    EXPECT_EQ(observer->value(), 3);
    EXPECT_EQ(observer->publishedValue().get(), 0);
    runtime_.runUntilIdle();
    EXPECT_EQ(observer->publishedValue().get(), 3);
}

TEST_F(PreferenceObserverTest, AWriteFromAClosureIsAnnouncedAfterTheRoundThatCausedIt) {
    auto observer = PreferenceObserver<std::int64_t>::create(*preferences_, "count", 0);
    std::vector<std::int64_t> first, second;
    auto a = observer->addObserver([&](const std::int64_t& v) {
        first.push_back(v);
        // This write comes in the middle of the round for 1. Its round has to wait until b has
        // also had 1; run at once, it would give b 2 first and then 1.
        if (v == 1) observer->setValue(2);
    });
    auto b = observer->addObserver([&](const std::int64_t& v) { second.push_back(v); });
    observer->setValue(1);
    EXPECT_EQ(first, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(second, (std::vector<std::int64_t>{1, 2}));  // never the older value last
    EXPECT_EQ(observer->value(), 2);
}

TEST_F(PreferenceObserverTest, AStoredRawValueThatNamesNoCaseReadsAsUnset) {
    preferences_->setString("nightly", "channel");
    auto observer = PreferenceObserver<TestChannel>::create(*preferences_, "channel", TestChannel::stable);
    // "nightly" is in the store but matches no raw value, so the conversion fails and the key
    // counts as unset.
    EXPECT_EQ(observer->value(), TestChannel::stable);
    EXPECT_FALSE(observer->isExplicitlySet());
    observer->setValue(TestChannel::beta);
    EXPECT_EQ(preferences_->storedObject("channel"), PropertyList("beta"));
    EXPECT_TRUE(observer->isExplicitlySet());
}

TEST_F(PreferenceObserverTest, ABindingAndAnObservedPreferenceReadAndWriteTheSetting) {
    auto observer = PreferenceObserver<double>::create(*preferences_, "delay", 2.0);
    ObservedPreference<double> property(observer);
    // The binding and the property wrapper both go through the one observer, so a write by either
    // is read back by the other and reaches the store.
    property.projectedValue().setWrappedValue(0.5);
    EXPECT_EQ(preferences_->storedDouble("delay"), 0.5);
    EXPECT_EQ(property.wrappedValue(), 0.5);
    property.setWrappedValue(1.0);
    EXPECT_EQ(observer->binding().wrappedValue(), 1.0);
}

}  // namespace
}  // namespace quillet
