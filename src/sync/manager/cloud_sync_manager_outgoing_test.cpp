// The outgoing side on one enabled simulated machine: the envelopes the manager answers, the
// records it declines or sets aside, and what the server's answers book.
#include <gtest/gtest.h>

#include <random>

#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/records/sync_payloads.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;
using Reason = CloudSyncManager::PauseReason;
using testing::SyncMachine;

class SyncManagerOutgoing : public testing::SyncManagerFixture {
public:
    std::shared_ptr<CloudSyncManager> enabled(SyncMachine& m) {
        auto manager = this->manager(m);
        run([&] { return manager->enable(); });
        EXPECT_EQ(manager->state(), State::active());
        return manager;
    }

    // A row written with the gate closed and marked at `changedAt`.
    static void markedRecord(SyncMachine& m, UserInputRecord record, double changedAt = 5) {
        m.database->databaseQueue().write([&](Database& db) {
            db.execute(SyncSchema::kCloseTriggerGate);
            insertRecord(db, record);
            db.execute(SyncSchema::kOpenTriggerGate);
            db.execute("INSERT INTO sync_dirty VALUES ('UserInput', ?, ?)", {*record.id, changedAt});
        });
    }
    static UserInputRecord record(const std::string& id) {
        UserInputRecord made = testing::mailRecord();
        made.id = id;
        return made;
    }
    std::optional<SyncEnvelope> envelope(CloudSyncManager& manager, const std::string& name) {
        return run([&] { return manager.envelopeToSave(name); });
    }
    static std::int64_t marks(SyncMachine& m, const std::string& id) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_id = ?", {id});
    }
    static std::string aside(SyncMachine& m, const std::string& id) {
        return m.database->databaseQueue().read([&](Database& db) {
            auto row = db.fetchOne("SELECT reason, detail FROM sync_unsyncable WHERE record_id = ?", {id});
            if (!row) return std::string("-");
            return row->get<std::string>("reason") + "/" + row->getOptional<std::string>("detail").value_or("");
        });
    }
    // The synced revision noted for a record: "-" without a row, "NULL" without a revision.
    static std::string syncedRev(SyncMachine& m, const std::string& id) {
        return m.database->databaseQueue().read([&](Database& db) {
            auto row = db.fetchOne("SELECT last_synced_rev FROM sync_state WHERE record_id = ?", {id});
            if (!row) return std::string("-");
            auto rev = row->getOptional<std::int64_t>("last_synced_rev");
            return rev ? std::to_string(*rev) : std::string("NULL");
        });
    }
};

INSTANTIATE_TEST_SUITE_P(SyncManager, SyncManagerOutgoing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

// ---- Typing-history records ------------------------------------------------------------------

// A record carrying `length` incompressible bytes in a field of a newer schema.
UserInputRecord bulkyRecord(const std::string& id, std::size_t length) {
    UserInputRecord made = testing::mailRecord();
    made.id = id;
    made.originDeviceID = "origin";
    std::mt19937 random(7);
    Bytes bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    made.syncUnknownFields =
        testing::join({testing::varint((100 << 3) | 2), testing::varint(length), std::move(bytes)});
    return made;
}

std::size_t boxSize(const UserInputRecord& made) {
    const Bytes payload = SyncPayloadCodec::encode(made, "origin", {true});
    return SyncSealing::seal(SyncRecordType::userInput, *made.id, "K", SymmetricKey::random(), payload)
        .ciphertext.size();
}

// The payload length that seals the record to exactly `target` bytes.
std::size_t lengthFor(const std::string& id, std::size_t target) {
    std::size_t length = target;
    for (int i = 0; i < 8; ++i) {
        const std::size_t size = boxSize(bulkyRecord(id, length));
        if (size == target) break;
        length = length + target - size;
    }
    return length;
}

TEST_P(SyncManagerOutgoing, ABoxOfExactlyTheLimitIsSentAndOneByteMoreIsSetAside) {
    const std::size_t exact = lengthFor("exact", 900'000);
    const std::size_t over = lengthFor("over", 900'001);
    ASSERT_EQ(boxSize(bulkyRecord("exact", exact)), 900'000u);
    ASSERT_EQ(boxSize(bulkyRecord("over", over)), 900'001u);

    auto& m = machine();
    auto manager = enabled(m);
    markedRecord(m, bulkyRecord("exact", exact));
    markedRecord(m, bulkyRecord("over", over));

    const auto sent = envelope(*manager, "UserInput:exact");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->ciphertext.size(), 900'000u);
    EXPECT_EQ(manager->inFlight().at("UserInput:exact").rev, 3);
    EXPECT_EQ(marks(m, "exact"), 1);
    EXPECT_EQ(aside(m, "exact"), "-");

    EXPECT_FALSE(envelope(*manager, "UserInput:over"));
    EXPECT_EQ(aside(m, "over"), "tooLarge/900001 bytes");
    EXPECT_EQ(marks(m, "over"), 0);
    EXPECT_FALSE(manager->inFlight().contains("UserInput:over"));
    EXPECT_EQ(logCount("Sync: record over is too large to upload (900001 bytes)"), 1);
}

TEST_P(SyncManagerOutgoing, RecordsWithoutALocalRowAreDeclinedOrResentAsTheyWereStaged) {
    struct Case {
        const char* id;
        const char* setup;  // besides the dirty mark
        bool answered;
        std::int64_t marksAfter;
    };
    const std::vector<Case> cases{
        {"deleted", "INSERT INTO sync_tombstones VALUES ('UserInput', 'deleted', 1.0, NULL)", false, 0},
        {"nowhere", "", false, 0},
        {"stagedKeyless",
         "INSERT INTO sync_pending(record_type, record_id, key_id, envelope_version, ciphertext, reason, fetched_at) "
         "VALUES ('UserInput', 'stagedKeyless', NULL, 1, x'0102', 'missingKey', 1.0)",
         false, 0},
        {"staged",
         "INSERT INTO sync_pending(record_type, record_id, key_id, envelope_version, ciphertext, system_fields, "
         "reason, fetched_at) VALUES ('UserInput', 'staged', 'OTHER-KEY', 1, x'C0FFEE', x'5359', 'missingKey', 1.0)",
         true, 1},
    };
    auto& m = machine();
    auto manager = enabled(m);
    // A tombstoned record may still have its row until the deletion is booked.
    markedRecord(m, record("deleted"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (std::string(c.id) != "deleted")
            exec(*m.database, "INSERT INTO sync_dirty VALUES ('UserInput', ?, 5.0)", {c.id});
        if (*c.setup) exec(*m.database, c.setup);
        const std::string name = std::string("UserInput:") + c.id;
        const auto answer = envelope(*manager, name);
        EXPECT_EQ(answer.has_value(), c.answered);
        EXPECT_EQ(marks(m, c.id), c.marksAfter);
        EXPECT_EQ(manager->inFlight().contains(name), c.answered);
        if (answer) {
            EXPECT_EQ(*answer, (SyncEnvelope{name, "OTHER-KEY", 1, Bytes{0xC0, 0xFF, 0xEE}, Bytes{'S', 'Y'}, {}}));
            EXPECT_EQ(manager->inFlight().at(name).rev, 0);
        }
    }
}

// A save whose request failed as a whole gets no answer for its records; when the engine asks
// again and the record is declined (deleted meanwhile), nothing of the first save stays in flight.
TEST_P(SyncManagerOutgoing, ARecordDeclinedAfterAnUnansweredSaveLeavesNothingInFlight) {
    auto& m = machine();
    auto manager = enabled(m);
    markedRecord(m, record("unanswered"));
    const std::string name = "UserInput:unanswered";
    ASSERT_TRUE(envelope(*manager, name));
    ASSERT_TRUE(manager->inFlight().contains(name));
    exec(*m.database, "INSERT INTO sync_tombstones VALUES ('UserInput', 'unanswered', 1.0, NULL)");
    EXPECT_FALSE(envelope(*manager, name));
    EXPECT_FALSE(manager->inFlight().contains(name));
}

// A save the store applied but whose answer was lost comes back with the next fetch as the same
// version, which books it and clears its mark; a full refetch in that cycle starts the engine
// afresh, without the save still pending in it: nothing offers it again, and nothing of the lost
// send may stay in flight.
TEST_P(SyncManagerOutgoing, ASaveWhoseAnswerWasLostLeavesNothingInFlightOnceItsEchoBooksIt) {
    auto& m = machine();
    auto manager = enabled(m);
    markedRecord(m, record("echoed"));
    cloud.faults().loseNextResponse(m.device);
    EXPECT_FALSE(run([&] { return manager->runCycle(false, true); }));
    ASSERT_EQ(marks(m, "echoed"), 1) << "the answer was lost";
    // The expired token owes the full refetch in the same cycle as the echo.
    cloud.faults().expireTokens(machines.account(), CKSyncEngineAdapter::kZoneName);
    run([&] { return manager->runCycle(false, true); });
    EXPECT_EQ(syncedRev(m, "echoed"), "3");
    EXPECT_EQ(marks(m, "echoed"), 0);
    EXPECT_TRUE(manager->inFlight().empty());
}

TEST_P(SyncManagerOutgoing, AConfirmedSaveBooksTheSentRevisionAndKeepsAMarkRenewedAfterSending) {
    auto& m = machine();
    auto manager = enabled(m);
    markedRecord(m, record("plain"));
    markedRecord(m, record("edited"));
    const auto plain = envelope(*manager, "UserInput:plain");
    const auto edited = envelope(*manager, "UserInput:edited");
    ASSERT_TRUE(plain && edited);
    // Typed into again after it was sealed.
    exec(*m.database, "UPDATE sync_dirty SET changed_at = ? WHERE record_id = 'edited'",
         {Date::now().addingTimeInterval(1)});
    // And one the server confirms without this run having sent it.
    markedRecord(m, record("unsent"));
    SyncEnvelope unsent = *plain;
    unsent.recordName = "UserInput:unsent";

    run([&] {
        return manager->didSaveRecords({*plain, *edited, unsent, SyncEnvelope{"not a name", "K", 1, {}, {}, {}}});
    });
    EXPECT_EQ(syncedRev(m, "plain"), "3");
    EXPECT_EQ(marks(m, "plain"), 0);
    EXPECT_EQ(syncedRev(m, "edited"), "3");
    EXPECT_EQ(marks(m, "edited"), 1);
    EXPECT_EQ(syncedRev(m, "unsent"), "NULL");
    EXPECT_EQ(marks(m, "unsent"), 1);
    EXPECT_TRUE(manager->inFlight().empty());
    EXPECT_EQ(count(*m.database, "SELECT payload_bytes FROM sync_state WHERE record_id = 'plain'"),
              static_cast<std::int64_t>(plain->ciphertext.size()));
}

TEST_P(SyncManagerOutgoing, ARecordTheCodecCannotEncodeIsSetAsideWithItsErrorLineAndNoText) {
    auto& m = machine();
    auto manager = enabled(m);
    UserInputRecord broken = record("broken");
    broken.createdAt = Date{1e300};
    broken.textUpToCursor = "the saffron zeppelin";
    markedRecord(m, broken);
    EXPECT_FALSE(envelope(*manager, "UserInput:broken"));
    EXPECT_EQ(aside(m, "broken"), "encodingFailed/");
    EXPECT_EQ(marks(m, "broken"), 0);
    EXPECT_EQ(logCount("Sync: failed to build envelope for UserInput:broken: "), 1);
    EXPECT_EQ(logCount("saffron"), 0);
}

TEST_P(SyncManagerOutgoing, WithoutAUsableOwnKeyNothingIsSealedAndOnlyABadKeyIsLogged) {
    struct Case {
        const char* name;
        const char* change;
        long logged;
    };
    const std::vector<Case> cases{
        {"no own key", "DELETE FROM sync_keys WHERE is_own_key = 1", 0},
        {"short own key", "UPDATE sync_keys SET key_data = zeroblob(31) WHERE is_own_key = 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto manager = enabled(m);
        markedRecord(m, record("r"));
        exec(*m.database, c.change);
        const long before = logCount("Sync: failed to build envelope for UserInput:r: ");
        EXPECT_FALSE(envelope(*manager, "UserInput:r"));
        EXPECT_EQ(marks(m, "r"), 1);
        EXPECT_EQ(logCount("Sync: failed to build envelope for UserInput:r: ") - before, c.logged);
        EXPECT_TRUE(manager->inFlight().empty());
    }
}

// ---- Key announcements -------------------------------------------------------------------------

TEST_P(SyncManagerOutgoing, TheOwnAnnouncementCarriesThisMachineAndAnEmptyModelCountsAsUnreadable) {
    struct Case {
        const char* model;
        std::optional<std::string> expected;
    };
    int n = 0;
    for (const Case& c : {Case{kModel, kModel}, Case{"", std::nullopt}}) {
        SCOPED_TRACE(c.model);
        auto& m = machines.add("K" + std::to_string(n++), DeviceFacts{"UUID-K", c.model, kDeviceName, "a", "a"});
        auto manager = enabled(m);
        const auto identity = *manager->identity();
        const std::string name = "SyncKey:" + identity.keyID;
        const auto announced = envelope(*manager, name);
        ASSERT_TRUE(announced);
        EXPECT_EQ(announced->keyID, identity.keyID);
        EXPECT_EQ(announced->deviceDisplay, (SyncDeviceDisplay{identity.deviceID, kDeviceName, c.expected}));
        const auto own = run([&] { return m.keyStore->ownKey(); });
        const auto payload = SyncPayloadCodec::decodeKeyAnnouncement(SyncSealing::open(*announced, own->second));
        EXPECT_EQ(payload.keyID, identity.keyID);
        EXPECT_EQ(payload.deviceID, identity.deviceID);
        EXPECT_EQ(payload.deviceName, kDeviceName);
        EXPECT_EQ(payload.deviceModel, c.expected);

        // Its confirmation notes no revision.
        run([&] { return manager->didSaveRecords({*announced}); });
        EXPECT_EQ(syncedRev(m, identity.keyID), "NULL");
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'SyncKey'"), 0);
    }
}

TEST_P(SyncManagerOutgoing, ARelayedAnnouncementNeedsTheDeviceAndAWholeKeyAndIsSealedWithThatKey) {
    auto& m = machine();
    auto manager = enabled(m);
    const Bytes keyBytes(32, 0x42);
    m.database->databaseQueue().write([&](Database& db) {
        SyncChangeTracker::upsertKey(db, SyncKeyRow{"relayed", keyBytes, std::string("B's Mac"), Date{100}, false});
        SyncChangeTracker::upsertKey(db, SyncKeyRow{"short", Bytes(31, 1), std::nullopt, Date{100}, false});
        SyncChangeTracker::upsertKey(db, SyncKeyRow{"deviceless", keyBytes, std::nullopt, Date{100}, false});
        for (const char* key : {"relayed", "short"}) {
            SyncChangeTracker::upsertDevice(
                db, SyncDeviceRow{std::string("dev-") + key, std::string("B's Mac"), std::string("Mac15,3"),
                                  std::string(key), Date{1736154000.5}, Date{1736154000.5}, false});
        }
    });
    const auto writes = [&] {
        return count(*m.database,
                     "SELECT (SELECT COUNT(*) FROM sync_dirty) + (SELECT COUNT(*) FROM sync_state) + "
                     "(SELECT COUNT(*) FROM sync_unsyncable)");
    };
    const auto before = writes();
    for (const char* declined : {"SyncKey:short", "SyncKey:deviceless", "SyncKey:unknown"}) {
        SCOPED_TRACE(declined);
        EXPECT_FALSE(envelope(*manager, declined));
        EXPECT_FALSE(manager->inFlight().contains(declined));
    }
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(logCount("Sync: failed to build envelope"), 0);

    const auto relayed = envelope(*manager, "SyncKey:relayed");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->keyID, "relayed");
    EXPECT_FALSE(relayed->systemFieldsArchive);
    EXPECT_EQ(relayed->deviceDisplay, (SyncDeviceDisplay{"dev-relayed", "B's Mac", std::string("Mac15,3")}));
    const auto payload =
        SyncPayloadCodec::decodeKeyAnnouncement(SyncSealing::open(*relayed, *SymmetricKey::fromBytes(keyBytes)));
    EXPECT_EQ(payload.createdAt, Date{1736154000.5});
    EXPECT_EQ(payload.deviceID, "dev-relayed");
    EXPECT_EQ(manager->inFlight().at("SyncKey:relayed").rev, 0);
}

TEST_P(SyncManagerOutgoing, AStagedAnnouncementMarkedAgainWithNothingToRelayLosesItsMark) {
    auto& m = machine();
    auto manager = enabled(m);
    // As the recovery from an encrypted-data reset leaves an announcement of a key never received.
    m.database->databaseQueue().write([](Database& db) {
        SyncChangeTracker::stagePending(
            db, SyncPendingRecord{SyncRecordType::syncKey, "UNKNOWN-KEY", "UNKNOWN-KEY", 1, Bytes{1}, std::nullopt,
                                  SyncPendingReason::missingKey, Date{1000}, std::nullopt});
        db.execute("INSERT INTO sync_dirty VALUES ('SyncKey', 'UNKNOWN-KEY', 0)");
    });
    run([&] { return manager->runCycle(false, true); });
    EXPECT_EQ(marks(m, "UNKNOWN-KEY"), 0);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_pending WHERE record_type = 'SyncKey'"), 1);
}

// ---- Failures and deletions --------------------------------------------------------------------

TEST_P(SyncManagerOutgoing, FailuresActByKind) {
    struct Case {
        const char* name;
        SyncFailure failure;
        std::vector<std::string> names;
        State after;
        std::string aside;  // of record "r"
        std::int64_t marks;
        bool recovery;
    };
    const std::vector<Case> cases{
        {"retryable", SyncFailure::retryable(), {"UserInput:r"}, State::active(), "-", 1, false},
        {"quota, no names", SyncFailure::quotaExceeded(), {}, State::paused(Reason::quotaExceeded()), "-", 1, false},
        {"zone lost",
         SyncFailure::zoneLost(false),
         {"UserInput:r"},
         State::paused(Reason::cloudDataRemoved()),
         "-",
         1,
         false},
        {"permanent",
         SyncFailure::permanent("refused"),
         {"UserInput:r", "junk"},
         State::active(),
         "rejected/refused",
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto manager = enabled(m);
        markedRecord(m, record("r"));
        ASSERT_TRUE(envelope(*manager, "UserInput:r"));
        const long before = logCount("Sync: permanent send failure for 2 records: refused");
        run([&] { return manager->handleSyncFailure(c.failure, c.names); });
        EXPECT_EQ(manager->state(), c.after);
        EXPECT_EQ(manager->inFlight().contains("UserInput:r"), c.names.empty());
        EXPECT_EQ(aside(m, "r"), c.aside);
        EXPECT_EQ(marks(m, "r"), c.marks);
        EXPECT_EQ(manager->deferredWork().has_value(), c.recovery);
        EXPECT_EQ(logCount("Sync: permanent send failure for 2 records: refused") - before,
                  c.failure.kind == SyncFailure::Kind::permanent ? 1 : 0);
    }
}

TEST_P(SyncManagerOutgoing, ConfirmedDeletionsMarkTheirTombstonesSentAndForgetTheCloudState) {
    auto& m = machine();
    auto manager = enabled(m);
    exec(*m.database,
         "INSERT INTO sync_tombstones VALUES ('UserInput', 'gone', 1.0, NULL), ('UserInput', 'kept', 1.0, NULL)");
    exec(*m.database,
         "INSERT INTO sync_state(record_type, record_id) VALUES ('UserInput', 'gone'), ('UserInput', 'kept')");
    run([&] { return manager->didDeleteRecords({"UserInput:gone", "::"}); });
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_tombstones WHERE pushed_at = ?", {Date::now()}), 1);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_tombstones WHERE record_id = 'kept' AND pushed_at IS NULL"),
              1);
    EXPECT_EQ(syncedRev(m, "gone"), "-");
    EXPECT_EQ(syncedRev(m, "kept"), "NULL");
}

}  // namespace
}  // namespace quillet
