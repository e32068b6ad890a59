// The manager's life cycle on one simulated machine: the first enable and its bootstrap, enable
// again, failures, stop and resume, the start-up purge, the key announcement marks, and a zone
// removed elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/cloud/ck_error.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/engine/sync_engine_test_support.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/manager/last_sync_date.h"
#include "sync/manager/pre_sync_backup.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using State = CloudSyncManager::State;
using Reason = CloudSyncManager::PauseReason;
using Code = CKError::Code;
using testing::SyncMachine;

class SyncManagerLifeCycle : public testing::SyncManagerFixture {
public:
    std::vector<fs::path> backups(const SyncMachine& m) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m.folder)) {
            if (entry.path().filename().string().starts_with(PreSyncBackup::kFilePrefix)) found.push_back(entry.path());
        }
        return found;
    }
    std::int64_t synced(SyncMachine& m) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_type = 'UserInput'");
    }
    std::int64_t dirty(SyncMachine& m) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'");
    }
    bool zoneExists() {
        const auto names = cloud.zoneNames(machines.account());
        return std::find(names.begin(), names.end(), CKSyncEngineAdapter::kZoneName) != names.end();
    }
};

INSTANTIATE_TEST_SUITE_P(SyncManager, SyncManagerLifeCycle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

// ---- The first enable ------------------------------------------------------------------------

TEST_P(SyncManagerLifeCycle, AThousandRowsBackUpBootstrapAndUploadInBatchesOfFourHundredThatOpenWithTheKey) {
    auto& m = machine();
    const auto ids = insertRows(*m.database, 1000);
    auto manager = this->manager(m);

    run([&] { return manager->enable(); });
    EXPECT_EQ(manager->state(), State::active());
    EXPECT_EQ(backups(m).size(), 1u);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kBootstrapCompletedKey), "1");
    // Every row was marked, and enable's own cycle sent the 400 oldest.
    EXPECT_EQ(synced(m), 400);
    EXPECT_EQ(dirty(m), 600);

    std::vector<std::int64_t> after{synced(m)};
    std::vector<bool> more;
    for (int i = 0; i < 2; ++i) {
        more.push_back(run([&] { return manager->runCycle(true, true); }));
        after.push_back(synced(m));
    }
    EXPECT_EQ(after, (std::vector<std::int64_t>{400, 800, 1000}));
    EXPECT_EQ(more, (std::vector<bool>{true, false}));
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty"), 0);
    EXPECT_TRUE(manager->inFlight().empty());

    // Every record in the cloud opens with this machine's key and is the row it came from.
    auto reader = std::make_shared<testing::RecordingEngineDelegate>();
    auto adapter = m.makeAdapter();
    std::weak_ptr<CloudSyncEngineDelegate> weak = reader;
    run([&] { return adapter->setDelegate(weak); });
    run([&] { return adapter->fetchChanges(); });
    const auto own = run([&] { return m.keyStore->ownKey(); });
    ASSERT_TRUE(own);
    std::set<std::string> opened;
    for (const auto& call : reader->named("didFetchRecordZoneChanges")) {
        for (const SyncEnvelope& envelope : call.envelopes) {
            if (!envelope.recordName.starts_with("UserInput:")) continue;
            EXPECT_EQ(envelope.keyID, own->first);
            const UserInputRecord record = SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, own->second));
            EXPECT_EQ("UserInput:" + record.id.value_or(""), envelope.recordName);
            EXPECT_EQ(record.textUpToCursor, testing::mailRecord().textUpToCursor);
            opened.insert(*record.id);
        }
    }
    EXPECT_EQ(opened, std::set<std::string>(ids.begin(), ids.end()));
}

}  // namespace
}  // namespace quillet
