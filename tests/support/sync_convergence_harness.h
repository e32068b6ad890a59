// Three machines A, B and C of one account, each with its own coordinator, writing typing history
// through its own collector, and a model of what every ID must end as. The checks run after every
// step of a run (nothing invented, duplicated, lost or resurrected; no revision above its row; no
// plaintext in the cloud) and once the machines are quiet (every machine equals the model, the
// cloud opens to it, no bookkeeping left, every machine active, the devices' rows as announced).
//
//   class SyncConvergence : public testing::SyncConvergenceHarness {};
//   TEST_P(SyncConvergence, ...) {
//       const std::string id = insert("A");
//       foreignEdit("B", id);
//       settle();
//       checkStep("edits");
//       quiesce();
//   }
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/storage_test_support.h"
#include "sync/coordinator/sync_coordinator.h"
#include "sync/engine/sync_engine_test_support.h"
#include "sync/manager/cloud_sync_manager_test_support.h"

namespace quillet {
// The state as a failed check names it.
void PrintTo(const SyncState& state, std::ostream* out);
}  // namespace quillet

namespace quillet::testing {

// The collector consults the process's application overrides, kept in the process's own
// database: opened before the machines and their refusing secret store exist, so that no call
// reaches it and no database file lies in the machines' home.
struct ProcessOverridesOpened {
    ProcessOverridesOpened();
};

class SyncConvergenceHarness : private ProcessOverridesOpened, public SyncManagerFixture {
public:
    // One written state of a record: its text carries a marker no other version has.
    struct Version {
        std::string text;
        std::int64_t rev = 0;
        std::int64_t milliseconds = 0;
        std::string machine;
        std::string deviceID;  // the writing machine's at the time of writing
        bool lost = false;     // died with a database before it left the machine
    };
    struct Deletion {
        std::string machine;
        bool lost = false;
    };
    struct RecordModel {
        std::string app;  // each record its own application, so its erase removes it alone
        std::string writer;
        double fieldWidth = 0;  // the field's own size, which the collector knows it by
        std::vector<Version> versions;
        std::vector<Deletion> deletions;
    };
    // A row as a machine holds it.
    struct Held {
        std::string text;
        std::int64_t rev = 0;
        std::int64_t milliseconds = 0;
        std::optional<std::string> origin;
        friend bool operator==(const Held&, const Held&) = default;
    };

    using State = CloudSyncManager::State;
    static constexpr const char* kModel = "Obsidian99,1";

    // A, B and C signed in to the account, sync on, each active after its first enable.
    SyncConvergenceHarness();
    ~SyncConvergenceHarness() override;

    SyncMachine& at(const std::string& name) { return machines[name]; }
    const std::vector<std::string>& names() const { return names_; }
    std::string deviceName(const std::string& name) const { return "Quince Harbour " + name + " Mac"; }
    // The machine's current device identity (from its manager, else its key store).
    SyncKeyStore::DeviceIdentity identity(const std::string& name);

    // ---- Writes (each restamps its marks with the runtime's clock) ------------------------------

    // A new record through the machine's collector; its ID.
    std::string insert(const std::string& on, const std::optional<std::string>& app = std::nullopt);
    // The machine's collector continues a record it wrote within the hour.
    void extend(const std::string& on, const std::string& id);
    // A writer on the machine edits its copy of a record written anywhere: rev and updatedAt up,
    // no origin. Without a time, updatedAt is now.
    void foreignEdit(const std::string& on, const std::string& id, std::optional<Date> updatedAt = std::nullopt);
    // As foreignEdit, with a text of about that many bytes that compresses poorly.
    void largeEdit(const std::string& on, const std::string& id, std::size_t bytes);
    // The collector's erase of the record's application on that machine.
    void remove(const std::string& on, const std::string& id);
    // The collector's erase of an application shared by several records.
    void eraseApp(const std::string& on, const std::string& app);
    // The collector's full wipe.
    void wipe(const std::string& on);

    // ---- Losing and moving a database -----------------------------------------------------------

    // The machine loses its database (and its backups) and, with deviceItems, its device-only
    // keychain items; versions and deletions that never left it die with it. Rebuilt, sync on.
    void loseDatabase(const std::string& on, bool deviceItems);
    // The machine's folder on other hardware: new facts, the same database and keychain.
    void moveToNewHardware(const std::string& on);
    // A coordinator again over the machine's (rebuilt) objects, started with the setting as stored.
    void restartCoordinator(const std::string& on);
    // The machine quits and starts again from its folder alone.
    void restart(const std::string& on);
    // The machine dies where its tasks wait (no task of the harness may await it); restart()
    // brings it back from its folder and its stored engine state.
    void kill(const std::string& on);

    // ---- Pumps ----------------------------------------------------------------------------------

    void pump(const std::string& on, bool flush = true);
    void pumpAll(bool flush = true);
    // A flushing pump the harness does not wait for, which a kill may cut short.
    void requestPump(const std::string& on);
    // Flushing pumps round after round until a round changes nothing; false when none was quiet.
    bool settle(int maxRounds = 12);

    // ---- The model ------------------------------------------------------------------------------

    const std::map<std::string, RecordModel>& model() const { return model_; }
    // Each live ID's expected version.
    std::map<std::string, Version> expected() const;
    static bool greater(const Version& a, const Version& b);
    std::map<std::string, Held> rows(const std::string& on);

    // ---- Checks ---------------------------------------------------------------------------------

    // The after-every-step invariants.
    void checkStep(const std::string& step);
    // Clears the cloud's faults the harness set, settles, runs one round past the full-refetch
    // interval, then the at-quiescence checks, with the per-machine counts printed.
    void quiesce();

    // ---- The rogue client -----------------------------------------------------------------------

    // Saves records sealed with a key of its own, a copy of a real box under a fresh name and
    // announcements of its own keys whose displays claim the victim's device ID.
    void rogueWrites(const std::string& victim);
    const std::set<std::string>& rogueRecordNames() const { return rogueNames_; }
    // Another client of the account saves the record's cloud copy again with one byte flipped;
    // false when the cloud holds no such record.
    bool tamperCloudCopy(const std::string& id);

    // Every record in the cloud as a fresh client of the account fetches it.
    std::vector<SyncEnvelope> cloudEnvelopes();
    // Every key any machine holds, by key ID.
    std::map<std::string, SymmetricKey> knownKeys();

    // The markers of every version, for the byte walk.
    std::vector<std::string> secrets() const;

protected:
    std::shared_ptr<TrainingDataCollector> collector(const std::string& on);
    void stampMarks(const std::string& on, const std::vector<std::string>& ids);
    void noteVersion(const std::string& on, const std::string& id);
    void noteDeletions(const std::string& on, const std::set<std::string>& before);
    std::string nextMarker();
    std::set<std::string> ids(const std::string& on);
    // IDs held somewhere whose deletion neither the zone nor any tombstone keeps any more, the
    // leaving machine's tombstones left out.
    std::set<std::string> forgottenDeletions(const std::optional<std::string>& leaving);
    void checkPlaintext(const std::string& step, const std::vector<SyncEnvelope>& envelopes);
    void checkCloudNames(const std::string& step, const std::vector<SyncEnvelope>& envelopes);

    std::vector<std::string> names_{"A", "B", "C"};
    ScopedSetting<bool> history_{HistorySettings::trainingDataEnabled(), true};
    std::map<std::string, std::shared_ptr<TrainingDataCollector>> collectors_;
    std::map<std::string, std::shared_ptr<DatabaseManager>> collectorDatabases_;
    std::map<std::string, RecordModel> model_;
    // What each machine held at the last check, per ID.
    std::map<std::string, std::map<std::string, Held>> seen_;
    // Each machine's device facts as they are now.
    std::map<std::string, int> hardware_;
    int serial_ = 0;
    CloudDevice reader_ = CloudDevice::current();
    CloudDevice rogue_ = CloudDevice::current();
    std::set<std::string> rogueNames_;
    // IDs whose cloud copy another client damaged: it may stay unopened until a later save.
    std::set<std::string> damagedIDs_;
    std::vector<std::string> rogueKeyIDs_;
    std::set<std::string> deviceNames_;
};

}  // namespace quillet::testing
