/*
 * Runs the flag store against the preference store of each test and checks what comes out. Payload
 * texts are built as JSON and either passed to ingest or written straight under the cached or
 * debug key. Results are read back through server-default lookups, preference observers, the
 * stored blob, the telemetry snapshot and the recorded analytics events. The state loads on the
 * first lookup and again on an accepted ingest, so a test that writes a key directly has to do it
 * before one of these.
 */
#include "preferences/featureflags/feature_flag_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analytics/analytics_test_support.h"
#include "analytics/device_identifier.h"
#include "foundation/codecs/hex.h"
#include "foundation/installed.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_test_support.h"

namespace quillet {
namespace {

using json = nlohmann::json;

const std::string kTokens(PreferenceKeys::maxScreenshotTokens);  // int, 100 to 1000
const std::string kStep(PreferenceKeys::tokenBudgetRedistributionStepSize);
const std::string kShift(PreferenceKeys::kvShiftReuseEnabled);
// Holds an encoded CachedBlob as data, whereas the debug key holds the bare payload text with no
// source or date around it.
const std::string kCached(PreferenceKeys::featureFlagsCachedPayload);
const std::string kDebug(PreferenceKeys::featureFlagsDebugPayload);

// A missing revision is left out of the object rather than written as null. nlohmann reads
// {{"screen", f}} as an object because the inner list is a pair that starts with a string; an
// empty set of flags needs json::object(), since {} would give null.
std::string payload(const json& flags, std::optional<std::string> rev = std::nullopt) {
    json root{{"version", 1}, {"flags", flags}};
    if (rev) root["revision"] = *rev;
    return root.dump();
}

// Cohort and master are left out when not given. A master has to be one of the keys in the
// defaults passed along with it.
json flag(json defaults, bool assigned = false, std::optional<std::string> cohort = std::nullopt,
          std::optional<std::string> master = std::nullopt) {
    json f{{"assigned", assigned}, {"defaults", std::move(defaults)}};
    if (cohort) f["cohort"] = *cohort;
    if (master) f["master"] = *master;
    return f;
}

class SFFTest : public testing::PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        store_ = makeStore("device-a");
        // Observers take their server defaults from the installed source, so this has to precede
        // the first observer a test makes.
        ServerDefaultSource::install(store_);
    }

    // Stores made here share one preference store and so one cached-payload key. A second
    // identifier thus imitates a blob received for another device.
    std::shared_ptr<SFF> makeStore(std::string sourceIdentifier) {
        return std::make_shared<SFF>(*preferences_, [id = std::move(sourceIdentifier)] { return id; });
    }

    // The value def is what the observer falls back to when neither a stored value nor a server
    // default applies.
    std::shared_ptr<PreferenceObserver<std::int64_t>> intObserver(const std::string& key, std::int64_t def) {
        return PreferenceObserver<std::int64_t>::create(*preferences_, key, def);
    }

    // Gives none both when nothing is stored and when the stored data does not decode.
    std::optional<SFF::CachedBlob> storedBlob() const {
        auto data = preferences_->storedData(kCached);
        return data ? SFF::CachedBlob::decode(*data) : std::nullopt;
    }

    testing::RecordedAnalytics analytics_;
    std::shared_ptr<SFF> store_;
};

TEST_F(SFFTest, WithNothingStoredTheFirstLookupLoadsAnEmptyState) {
    EXPECT_FALSE(store_->currentState().loaded);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), std::nullopt);
    const SFF::State state = store_->currentState();
    // Loaded records that loading has been done, not that a payload was found.
    EXPECT_TRUE(state.loaded);
    EXPECT_FALSE(state.payload.has_value());
    EXPECT_EQ(store_->telemetrySnapshot(), SFF::emptyTelemetrySnapshot());
}

TEST_F(SFFTest, AnAcceptedIngestIsStoredAppliedAndReResolvesObservers) {
    auto tokens = intObserver(kTokens, 300);
    EXPECT_EQ(tokens->value(), 300);

    const std::string text = payload({{"screen", flag({{kTokens, 500}})}}, "r1");
    store_->ingest(text);
    EXPECT_EQ(tokens->value(), 500);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), SFF::Value(std::int64_t{500}));

    const auto blob = storedBlob();
    ASSERT_TRUE(blob.has_value());
    // The text is kept exactly as received, not serialized again from the parsed flags.
    EXPECT_EQ(blob->json, text);
    EXPECT_EQ(blob->sourceGUID, "device-a");
    // Holds only if the clock reads the same at the ingest and here.
    EXPECT_EQ(blob->receivedAt, Date::now());

    // An empty flags object clears every server default.
    store_->ingest(payload(json::object()));
    // An accepted payload replaces the previous one whole instead of merging with it, so the
    // observer drops from 500 back to its built-in 300.
    EXPECT_EQ(tokens->value(), 300);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), std::nullopt);
    EXPECT_TRUE(analytics_.recorder().events().empty());
}

TEST_F(SFFTest, EmptyOrInvalidTextsChangeNothing) {
    const std::string good = payload({{"screen", flag({{kTokens, 500}})}});
    store_->ingest(good);
    store_->ingest("");
    EXPECT_TRUE(analytics_.recorder().events().empty());
    // The trailing word makes the whole text invalid JSON, so there is one payload rejection and
    // no separate flag rejection for 1001, although that is also above the limit of 1000.
    store_->ingest(payload({{"screen", flag({{kTokens, 1001}})}}) + "garbage");
    EXPECT_EQ(analytics_.recorder().eventNames(), std::vector<std::string>{"SFF.payloadRejected"});
    EXPECT_EQ(storedBlob()->json, good);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), SFF::Value(std::int64_t{500}));
}

TEST_F(SFFTest, AFlagWithItsMasterSetStandsAsideUntilTheValueIsRemoved) {
    preferences_->setInt(500, kTokens);  // the server's own value still counts as set
    auto tokens = intObserver(kTokens, 300);
    auto step = intObserver(kStep, 10);
    store_->ingest(payload({{"exp", flag({{kTokens, 500}, {kStep, 20}}, true, "B", kTokens)}}));

    SFF::State state = store_->currentState();
    // Suppression covers the whole flag: step keeps its built-in 10 although nothing is stored
    // under its own key, and the assigned arm B disappears from telemetry.
    EXPECT_TRUE(state.resolvedDefaults.empty());
    EXPECT_EQ(state.suppressedFlags, (std::set<std::string, std::less<>>{"exp"}));
    EXPECT_EQ(step->value(), 10);
    EXPECT_EQ(store_->telemetrySnapshot().arms, (std::map<std::string, std::string>{}));

    // The master's observer notices the removal and has the store re-resolve everyone.
    preferences_->removeValue(kTokens);
    state = store_->currentState();
    EXPECT_TRUE(state.suppressedFlags.empty());
    EXPECT_EQ(tokens->value(), 500);
    EXPECT_EQ(step->value(), 20);
}

TEST_F(SFFTest, AnExplicitValueOfANonMasterKeySuppressesNothing) {
    auto step = intObserver(kStep, 10);
    preferences_->setInt(7, kStep);
    store_->ingest(payload({{"exp", flag({{kTokens, 500}, {kStep, 20}}, true, "B", kTokens)}}));
    // Three values compete for this key: 7 stored, 20 from the server and 10 built in. The store
    // answers 20 regardless of the stored 7, because the flag's master, kTokens, is unset.
    EXPECT_EQ(store_->serverDefaultValue(kStep), SFF::Value(std::int64_t{20}));
    EXPECT_EQ(step->value(), 7);  // the user's value wins in the observer

    const SFF::TelemetrySnapshot snapshot = store_->telemetrySnapshot();
    EXPECT_EQ(snapshot.arms, (std::map<std::string, std::string>{{"exp", "B"}}));
    // The arm is partial because one of its two keys has an explicit value, so the server's 20
    // does not reach the observer.
    EXPECT_EQ(snapshot.armsPartial, (std::map<std::string, bool>{{"exp", true}}));
}

TEST_F(SFFTest, SnapshotListsAssignedCohortsOnly) {
    // Each flag uses a key of its own, since no two flags of a payload may share one. The second
    // flag has a cohort but is not assigned, which keeps it out of the arms.
    store_->ingest(payload(
        {
            {"assignedArm", flag({{kTokens, 400}}, true, "treatment", kTokens)},
            {"unassignedArm", flag({{kStep, 30}}, false, "control")},
            {"noCohort", flag({{kShift, true}})},
        },
        "rev-7"));
    const SFF::TelemetrySnapshot snapshot = store_->telemetrySnapshot();
    EXPECT_EQ(snapshot.arms, (std::map<std::string, std::string>{{"assignedArm", "treatment"}}));
    EXPECT_TRUE(snapshot.armsPartial.empty());
    EXPECT_EQ(snapshot.flagsRev, "rev-7");
    EXPECT_TRUE(snapshot.serverFlags.empty());  // no key of the table is telemetry-visible
    // The defaults of flags without an arm still apply.
    EXPECT_EQ(store_->serverDefaultValue(kStep), SFF::Value(std::int64_t{30}));
    EXPECT_EQ(store_->serverDefaultValue(kShift), SFF::Value(true));
}

TEST_F(SFFTest, ABlobOfAnotherSourceIsIgnoredUntilTheNextIngest) {
    makeStore("device-b")->ingest(payload({{"screen", flag({{kTokens, 500}})}}));
    ASSERT_EQ(storedBlob()->sourceGUID, "device-b");
    // A blob whose sourceGUID differs from the store's identifier counts as no payload at all.
    EXPECT_EQ(store_->serverDefaultValue(kTokens), std::nullopt);
    EXPECT_EQ(storedBlob()->sourceGUID, "device-b");  // left in place

    store_->ingest(payload({{"screen", flag({{kTokens, 600}})}}));
    EXPECT_EQ(storedBlob()->sourceGUID, "device-a");
    EXPECT_EQ(store_->serverDefaultValue(kTokens), SFF::Value(std::int64_t{600}));
}

TEST_F(SFFTest, KeysOutsideTheTableNeverHaveADefault) {
    store_->ingest(payload({{"screen", flag({{kTokens, 500}})}}));
    EXPECT_EQ(store_->serverDefaultValue(PreferenceKeys::numberOfLaunches), std::nullopt);
    // This key is in the server-defaultable table, unlike the launch count, but no flag of the
    // payload supplies it.
    EXPECT_EQ(store_->serverDefaultValue(kStep), std::nullopt);
}

TEST_F(SFFTest, TheStoreLoadsOncePerProcess) {
    // The blob must name device-a, the fixture store's identifier, or the lookup would ignore it.
    preferences_->setData(
        SFF::CachedBlob{payload({{"screen", flag({{kTokens, 500}})}}), Date{}, "device-a", ""}.encoded(), kCached);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), SFF::Value(std::int64_t{500}));
    // Written behind the store's back: not looked for again until the next ingest.
    preferences_->setData(
        SFF::CachedBlob{payload({{"screen", flag({{kTokens, 700}})}}), Date{}, "device-a", ""}.encoded(), kCached);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), SFF::Value(std::int64_t{500}));
}

TEST_F(SFFTest, ADebugPayloadTakesPrecedence) {
    preferences_->setString(payload({{"debug", flag({{kTokens, 900}})}}), kDebug);
    store_->ingest(payload({{"screen", flag({{kTokens, 500}})}}));
    // The ingested text is still cached while a debug payload is present; just the resolved value
    // comes from the debug text, 900 instead of 500.
    EXPECT_NE(storedBlob(), std::nullopt);
    EXPECT_EQ(store_->serverDefaultValue(kTokens), SFF::Value(std::int64_t{900}));
}

TEST_F(SFFTest, AnInvalidDebugPayloadHidesAValidBlob) {
    preferences_->setData(
        SFF::CachedBlob{payload({{"screen", flag({{kTokens, 500}})}}), Date{}, "device-a", ""}.encoded(), kCached);
    preferences_->setString("{broken", kDebug);
    // There is no fallback: a debug text that fails to parse leaves the store without defaults,
    // even though the cached blob would give 500.
    EXPECT_EQ(store_->serverDefaultValue(kTokens), std::nullopt);
    EXPECT_TRUE(store_->currentState().loaded);
    EXPECT_TRUE(analytics_.recorder().events().empty());  // stored texts are never reported
}

TEST(SFFCachedBlob, EncodesTheDateAsSecondsSinceTwoThousandOne) {
    const SFF::CachedBlob blob{"{}", Date::fromTimeIntervalSinceReferenceDate(12.5), "guid", "42"};
    const Bytes data = blob.encoded();
    const json object = json::parse(data.begin(), data.end());
    // 12.5 has an exact binary form, so comparing the doubles for equality is sound.
    EXPECT_EQ(object.at("receivedAt").get<double>(), 12.5);
    const auto decoded = SFF::CachedBlob::decode(data);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->json, "{}");
    EXPECT_EQ(decoded->receivedAt, blob.receivedAt);
    EXPECT_EQ(decoded->sourceGUID, "guid");
    EXPECT_EQ(decoded->appVersion, "42");

    const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // A whole number is accepted for receivedAt and the extra member x is ignored; below, a
    // missing appVersion or a date given as a string fails the decoding.
    EXPECT_TRUE(SFF::CachedBlob::decode(bytes(R"({"json":"","receivedAt":1,"sourceGUID":"","appVersion":"","x":1})")));
    EXPECT_FALSE(SFF::CachedBlob::decode(bytes(R"({"json":"","receivedAt":1,"sourceGUID":""})")));
    EXPECT_FALSE(SFF::CachedBlob::decode(bytes(R"({"json":"","receivedAt":"1","sourceGUID":"","appVersion":""})")));
    EXPECT_FALSE(SFF::CachedBlob::decode(bytes("not json")));
}

TEST(SFFShared, ServesAsTheSourceOnceInstalledAndUsesTheDeviceIdentifier) {
    {
        const ScopedInstall none(&ServerDefaultSource::install, nullptr);
        EXPECT_NE(ServerDefaultSource::installed().get(), SFF::shared().get());
        // Even after installing null there is a source to call, and it has no default to offer.
        EXPECT_EQ(ServerDefaultSource::installed()->serverDefaultValue(kTokens), std::nullopt);
        SFF::installShared();
        EXPECT_EQ(ServerDefaultSource::installed().get(), SFF::shared().get());
    }
    const auto& identifier = deviceIdentifier();
    // The expected text is derived from this machine's own identifier, so the check also works
    // where there is none.
    EXPECT_EQ(SFF::deviceSourceIdentifier(), identifier ? hexString(*identifier) : std::string());
}

}  // namespace
}  // namespace quillet
