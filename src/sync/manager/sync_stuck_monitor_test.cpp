// The stuck-sync monitor: its timelines, its stored form, and the manager's observation.
#include "sync/manager/sync_stuck_monitor.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sync/manager/cloud_sync_manager_test_support.h"

namespace quillet {
namespace {

constexpr double kHour = 3'600;
constexpr double kDay = 86'400;
const Date kStart = Date::fromTimeIntervalSinceReferenceDate(700'000'000);

struct Step {
    std::optional<std::string> reason;
    double at;  // seconds after kStart
    bool due;
};

TEST(SyncStuckMonitor, TheTimelinesOfAPause) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::int64_t finalCount;
    };
    const std::optional<std::string> quota = "quotaExceeded", error = "error", noAccount = "noAccount";
    const std::vector<Case> cases = {
        {"three observations over a day", {{quota, 0, false}, {quota, kHour, false}, {quota, kDay + kHour, true}}, 3},
        {"three within an hour, then a day after the first",
         {{quota, 0, false}, {quota, kHour / 2, false}, {quota, kHour, false}, {quota, kDay, true}},
         4},
        {"a week between notices",
         {{quota, 0, false},
          {quota, kHour, false},
          {quota, kDay, true},
          {quota, kDay + 6 * kDay, false},
          {quota, kDay + 7 * kDay, true}},
         5},
        {"another reason restarts the count but not the week",
         {{error, 0, false},
          {error, kHour, false},
          {error, kDay, true},
          {noAccount, 3 * kDay, false},
          {noAccount, 3 * kDay + kHour, false},
          {noAccount, 4 * kDay + kHour, false},
          {noAccount, 8 * kDay - 1, false},
          {noAccount, 8 * kDay, true}},
         5},
        {"a run without a pause starts over",
         {{quota, 0, false},
          {quota, kHour, false},
          {std::nullopt, 2 * kHour, false},
          {quota, kDay + kHour, false},
          {quota, kDay + 2 * kHour, false}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncStuckMonitor monitor;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(monitor.observe(step.reason, kStart.addingTimeInterval(step.at)), step.due) << "step " << i;
        }
        EXPECT_EQ(monitor.consecutiveCycles, c.finalCount);
    }
}

TEST(SyncStuckMonitor, AnObservationWithoutAPauseKeepsOnlyTheLastNotice) {
    SyncStuckMonitor monitor;
    for (double at : {0.0, kHour, kDay}) monitor.observe("error", kStart.addingTimeInterval(at));
    ASSERT_EQ(monitor.lastNotified, kStart.addingTimeInterval(kDay));
    monitor.observe(std::nullopt, kStart.addingTimeInterval(2 * kDay));
    EXPECT_EQ(monitor, (SyncStuckMonitor{std::nullopt, std::nullopt, 0, kStart.addingTimeInterval(kDay)}));
    // Every error is one reason, whatever its text.
    EXPECT_EQ(SyncStuckMonitor::reasonID(SyncPauseReason::error("a")),
              SyncStuckMonitor::reasonID(SyncPauseReason::error("b")));
    EXPECT_EQ(SyncStuckMonitor::reasonID(SyncPauseReason::accountMismatch()), "accountMismatch");
}

TEST(SyncStuckMonitor, TheStoredFormLeavesOutAbsentFieldsAndReadsStrictly) {
    const SyncStuckMonitor full{"quotaExceeded", kStart, 4, kStart.addingTimeInterval(kDay)};
    const Bytes bytes = full.encoded();
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
    EXPECT_EQ(json, nlohmann::json::parse(R"({"reason":"quotaExceeded","firstSeen":700000000,
                                             "consecutiveCycles":4,"lastNotified":700086400})"));
    EXPECT_EQ(SyncStuckMonitor::decode(bytes), full);
    const Bytes fresh = SyncStuckMonitor{}.encoded();
    EXPECT_EQ(std::string(fresh.begin(), fresh.end()), R"({"consecutiveCycles":0})");

    struct Case {
        const char* text;
        std::optional<SyncStuckMonitor> expected;
    };
    const std::vector<Case> cases = {
        {R"({"consecutiveCycles":2})", SyncStuckMonitor{std::nullopt, std::nullopt, 2, std::nullopt}},
        {R"({"consecutiveCycles":2,"reason":null,"firstSeen":null,"lastNotified":null})",
         SyncStuckMonitor{std::nullopt, std::nullopt, 2, std::nullopt}},
        {R"({"reason":"error","firstSeen":1.5,"consecutiveCycles":1,"extra":true})",
         SyncStuckMonitor{"error", Date::fromTimeIntervalSinceReferenceDate(1.5), 1, std::nullopt}},
        {R"({"reason":"error"})", std::nullopt},
        {R"({"consecutiveCycles":2.5})", std::nullopt},
        {R"({"consecutiveCycles":"2"})", std::nullopt},
        {R"({"consecutiveCycles":2,"firstSeen":"yesterday"})", std::nullopt},
        {R"([1])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(SyncStuckMonitor::decode(Bytes(text.begin(), text.end())), c.expected) << c.text;
    }
}

class SyncStuckObservation : public testing::SyncManagerFixture {};
INSTANTIATE_TEST_SUITE_P(SyncStuck, SyncStuckObservation, ::testing::Values(true));

TEST_P(SyncStuckObservation, TheManagerStoresEachObservationAndAnUnreadableRecordStartsFresh) {
    auto& m = machine();
    auto mgr = manager(m);
    run([&] { return mgr->enable(); });
    run([&] { return mgr->handleSyncFailure(SyncFailure::quotaExceeded(), {}); });
    writeKV(*m.database, SyncStuckMonitor::kKey, R"({"reason":"quotaExceeded","consecutiveCycles":"two"})");

    const Date now = Date::now();
    EXPECT_EQ(run([&] { return mgr->observeStuckSync(now); }), std::nullopt);
    auto stored = SyncStuckMonitor::decode(*m.database->databaseQueue().read(
        [](Database& db) { return SyncChangeTracker::readValue(db, SyncStuckMonitor::kKey); }));
    EXPECT_EQ(stored, (SyncStuckMonitor{"quotaExceeded", now, 1, std::nullopt}));
    run([&] { return mgr->observeStuckSync(now.addingTimeInterval(kHour)); });
    EXPECT_EQ(run([&] { return mgr->observeStuckSync(now.addingTimeInterval(kDay)); }),
              SyncPauseReason::quotaExceeded());
}

}  // namespace
}  // namespace quillet
