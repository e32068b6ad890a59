/*
 * Drives several simulated machines that share one simulated cloud account and checks that their
 * databases converge. Each write goes in through a collector or plain SQL and is then noted in the
 * model as a version or a deletion; pumps carry the data through the cloud, and the checks compare
 * machines and cloud with that model. The rows last seen on each machine are kept between checks,
 * so that a row going backwards is caught. Whatever destroys a database must first mark in the
 * model what is lost with it, because the expected end state counts only surviving versions and
 * deletions. Work is queued on one shared runtime, so most operations drain it before they return.
 */
#include "support/sync_convergence_harness.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "foundation/codecs/base64.h"
#include "foundation/codecs/hex.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/keys/sync_keychain.h"
#include "sync/records/sync_payload_codec.h"
#include "sync/records/sync_payloads.h"

namespace quillet {

// GoogleTest finds this by argument-dependent lookup when it prints a SyncState in a failed
// assertion, which is why it sits in quillet and not in quillet::testing. Both tables are indexed
// by a variant's index(), so their order must follow the order of the alternatives, and a new
// alternative needs an entry here.
void PrintTo(const SyncState& state, std::ostream* out) {
    static constexpr const char* kStates[] = {"restoring", "paused", "disabled", "bootstrapping", "active"};
    static constexpr const char* kReasons[] = {"error", "noAccount", "quotaExceeded", "cloudDataRemoved",
                                               "accountMismatch"};
    *out << kStates[state.value.index()];
    // A state without a reason prints its bare name; with one it prints, for example,
    // paused(quotaExceeded), or paused(error: text) for the reason that carries a text.
    if (const SyncPauseReason* reason = state.pauseReason()) {
        *out << "(" << kReasons[reason->value.index()];
        if (const auto* error = std::get_if<SyncPauseReason::Error>(&reason->value)) *out << ": " << error->text;
        *out << ")";
    }
}

}  // namespace quillet

namespace quillet::testing {

namespace {

// A row's record name in the cloud is this prefix followed by the row's id. The checks cut it off
// to get from an envelope back to the model's key; the SQL names the same type without the colon.
constexpr const char* kUserInputPrefix = "UserInput:";
constexpr double kFieldHeight = 90;
// settle() counts this text in the log to tell a failed pump from an idle one, so it must match
// what the sync code logs.
constexpr const char* kPumpFailed = "Sync pump failed";

// A date the codec cannot express becomes 0 instead of an error. The model takes its times from
// rows read through here, so both sides of a comparison are reduced alike.
std::int64_t millisecondsOf(Date date) { return SyncPayloadCodec::milliseconds(date).value_or(0); }

std::string textOf(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

CursorAttributes caretAfter(const std::string& text) {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = text;
    attributes.textAfterCursorSanitized = "";
    return attributes;
}

// Only the width tells one field from another here; position, height and the enclosing frame are
// the same for all.
TextFieldAccessibilityInfo fieldOfWidth(double width) {
    return {{120, 140, width, kFieldHeight}, CGRect{0, 0, 1400, 1000}, std::nullopt, std::nullopt, std::nullopt};
}

// The bundle identifier is the only part that varies by record. The app's name is the same
// everywhere, and secrets() reads it back from here.
PromptCoordinator::Context contextIn(const std::string& app) {
    PromptCoordinator::Context context;
    context.appProperties.bundleIdentifier = app;
    context.appProperties.name = "Harbour Notes";
    context.date = Date::now();
    return context;
}

std::string joined(const std::set<std::string>& values) {
    std::string out;
    for (const auto& value : values) out += (out.empty() ? "" : ", ") + value;
    return out;
}

}  // namespace

// Touches the shared manager early, so that whatever its first use sets up happens here and not in
// the middle of a run.
ProcessOverridesOpened::ProcessOverridesOpened() { (void)AppOverridesManager::shared(); }

// Brings the machines up one by one, each drained and expected to be active before the next
// starts, so a later machine meets the cloud as the earlier ones left it. The reader and the rogue
// are further devices on the same account, but not in names_, so no loop over the machines pumps
// or checks them.
SyncConvergenceHarness::SyncConvergenceHarness() {
    for (const std::string& name : names_) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // Matches the -1 at the end of the hardware UUID below; moveToNewHardware counts on from
        // it.
        hardware_[name] = 1;
        SyncMachine& m = machines.add(name, DeviceFacts{"UUID-" + name + "-1", kModel, deviceName(name), lower, lower});
        deviceNames_.insert(deviceName(name));
        m.makeCoordinator();
        // The run pumps by itself; the timer would only add pumps while the clock moves by days.
        m.settings.pollInterval->setValue(1e9);
        m.settings.syncEnabled->setValue(true);
        m.coordinator->start();
        runtime.runUntilIdle();
        EXPECT_EQ(m.coordinator->syncManager()->state(), State::active()) << name;
    }
    reader_ = cloud.addDevice("reader", machines.account());
    rogue_ = cloud.addDevice("rogue", machines.account());
}

// Drains twice: first so that no queued work still needs a collector, then for whatever the
// release of the collectors queues, while the machines and the runtime still exist.
SyncConvergenceHarness::~SyncConvergenceHarness() {
    runtime.runUntilIdle();
    collectors_.clear();
    runtime.runUntilIdle();
}

// Prefers the identity the running sync manager uses. Without one it asks the key store, so it
// also answers for a machine whose coordinator is not up, as long as its key store is.
SyncKeyStore::DeviceIdentity SyncConvergenceHarness::identity(const std::string& name) {
    SyncMachine& m = at(name);
    if (m.coordinator && m.coordinator->syncManager() && m.coordinator->syncManager()->identity()) {
        return *m.coordinator->syncManager()->identity();
    }
    return run([&] { return m.keyStore->prepareIdentity(deviceName(name)); });
}

// ---- Writes ------------------------------------------------------------------------------------

std::string SyncConvergenceHarness::nextMarker() {
    // Letters only, of one length: no marker is part of another, and none reads as a token.
    int n = serial_++;
    std::string letters;
    // Writes the serial in base 26, last digit first: 0 gives zqaaaaax and 27 gives zqaaabbx.
    // secrets() relies on the fixed length of eight.
    for (int i = 0; i < 5; ++i) {
        letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
        n /= 26;
    }
    return "zq" + letters + "x";
}

// Keeps one collector per machine together with the database it writes to. A rebuilt machine has
// another database, so the cached collector is reused only while the two still match.
std::shared_ptr<TrainingDataCollector> SyncConvergenceHarness::collector(const std::string& on) {
    SyncMachine& m = at(on);
    auto found = collectors_.find(on);
    if (found != collectors_.end() && collectorDatabases_[on] == m.database) return found->second;
    auto made = TrainingDataCollector::create(m.database);
    // Lets the new collector finish starting before it is asked whether it is enabled.
    runtime.runUntilIdle();
    EXPECT_TRUE(made->isEnabled()) << on;
    collectors_[on] = made;
    collectorDatabases_[on] = m.database;
    return made;
}

// Call this straight after the write, before the clock moves, or the mark would carry a later time
// than the write. An id without a mark simply updates no row.
void SyncConvergenceHarness::stampMarks(const std::string& on, const std::vector<std::string>& ids) {
    // The triggers stamp with the database's own clock; the run's clock is the runtime's.
    DatabaseManager& database = *at(on).database;
    for (const std::string& id : ids) {
        exec(database, "UPDATE sync_dirty SET changed_at = ? WHERE record_type = 'UserInput' AND record_id = ?",
             {Date::now(), id});
        // A tombstone already pushed keeps its time; only those still waiting are restamped.
        exec(database,
             "UPDATE sync_tombstones SET deleted_at = ? WHERE record_type = 'UserInput' AND record_id = ? AND "
             "pushed_at IS NULL",
             {Date::now(), id});
    }
}

// Needs an open database on the machine. Times are reduced to milliseconds, the unit in which the
// model orders and compares versions.
std::map<std::string, SyncConvergenceHarness::Held> SyncConvergenceHarness::rows(const std::string& on) {
    return at(on).database->databaseQueue().read([](Database& db) {
        std::map<std::string, Held> out;
        for (const Row& row :
             db.fetchAll("SELECT id, textUpToCursor, rev, updatedAt, originDeviceID FROM user_inputs")) {
            out[row.get<std::string>("id")] =
                Held{row.get<std::string>("textUpToCursor"), row.get<std::int64_t>("rev"),
                     millisecondsOf(row.get<Date>("updatedAt")), row.getOptional<std::string>("originDeviceID")};
        }
        return out;
    });
}

std::set<std::string> SyncConvergenceHarness::ids(const std::string& on) {
    std::set<std::string> out;
    for (const auto& [id, held] : rows(on)) out.insert(id);
    return out;
}

// Reads the row back instead of trusting the caller, so the model gets the revision and time
// actually stored. It must run before the next pump: a version fetched from another machine in
// between would be credited to this one.
void SyncConvergenceHarness::noteVersion(const std::string& on, const std::string& id) {
    const auto held = rows(on);
    auto row = held.find(id);
    if (row == held.end()) {
        ADD_FAILURE() << "the write of " << id << " on " << on << " left no row";
        return;
    }
    // The final false is the lost flag: a version counts until loseDatabase finds that no copy of
    // it survives.
    model_[id].versions.push_back(
        Version{row->second.text, row->second.rev, row->second.milliseconds, on, identity(on).deviceID, false});
    // The machine held it: from here on it gives way only to a greater version or a deletion.
    if (seen_.contains(on)) seen_[on][id] = row->second;
}

// Plays a person typing: an empty field gets the focus, its text grows, and the input is recorded.
// Unless app is given, each record has a bundle identifier of its own, so remove(), which erases
// by app, takes that record alone. Returns an empty id, with a test failure, when nothing was
// stored.
std::string SyncConvergenceHarness::insert(const std::string& on, const std::optional<std::string>& app) {
    auto writer = collector(on);
    const std::string marker = nextMarker();
    const std::string text = "Notes from the harbour meeting on " + on + ", kept as " + marker + ".";
    const std::string inApp = app.value_or("app.quillet.harbour." + marker);
    // Gives widths from 200 to 899, so a serial of 701 gives 201. Successive inserts thus show
    // different fields even within one app, and the model keeps the width for extend() to show the
    // same field again.
    const double width = 200 + serial_ % 700;
    run([&] { return writer->handleContext(contextIn(inApp), caretAfter(""), fieldOfWidth(width)); });
    run([&] { return writer->updateCurrentSnapshot(caretAfter(text), fieldOfWidth(width).textFieldFrame); });
    run([&] { return writer->recordInput(false); });
    // The collector picks the id itself, so the row is found by its text, which the marker makes
    // unique.
    const std::string id = at(on).database->databaseQueue().read([&](Database& db) {
        return db.fetchOneValue<std::string>("SELECT id FROM user_inputs WHERE textUpToCursor = ?", {text})
            .value_or("");
    });
    if (id.empty()) {
        ADD_FAILURE() << "the collector on " << on << " stored nothing";
        return id;
    }
    stampMarks(on, {id});
    RecordModel& record = model_[id];
    record.app = inApp;
    record.writer = on;
    record.fieldWidth = width;
    noteVersion(on, id);
    return id;
}

// Continues a record by focusing the same app and field with the longer text already in it. The id
// must be in the model and on this machine, or at() throws.
void SyncConvergenceHarness::extend(const std::string& on, const std::string& id) {
    auto writer = collector(on);
    const RecordModel& record = model_.at(id);
    const std::string before = rows(on).at(id).text;
    const std::string text = before + " Then " + nextMarker() + ".";
    run([&] {
        return writer->handleContext(contextIn(record.app), caretAfter(text), fieldOfWidth(record.fieldWidth));
    });
    run([&] { return writer->recordInput(false); });
    const auto held = rows(on);
    // Looks at the old id on purpose: had the collector stored the longer text as a new row, this
    // one would still hold the old text. The model is then left as it was.
    if (held.at(id).text != text) {
        ADD_FAILURE() << "the collector on " << on << " did not continue " << id;
        return;
    }
    stampMarks(on, {id});
    noteVersion(on, id);
}

// Writes past the collector with plain SQL, to give a record a text of about the wanted size.
// bytes counts the filler alone; the words and the marker before it come on top.
void SyncConvergenceHarness::largeEdit(const std::string& on, const std::string& id, std::size_t bytes) {
    const auto held = rows(on);
    if (!held.contains(id)) {
        ADD_FAILURE() << id << " is not on " << on << " to edit";
        return;
    }
    std::string filler(bytes, 'a');
    // Seeded from the serial, so the same run produces the same filler.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL + static_cast<std::uint64_t>(serial_);
    for (char& c : filler) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the top five bits, since the low bits of such a generator repeat after short
        // periods. They give 0 to 31, and 27, for example, becomes b.
        c = static_cast<char>('a' + (state >> 59) % 26);
    }
    const std::string text = "Long notes " + nextMarker() + " " + filler;
    // No collector raises the revision here, so the statement does. Without it the edit would tie
    // with the version it replaces on revision, and time or device ID would have to decide.
    exec(*at(on).database,
         "UPDATE user_inputs SET textUpToCursor = ?, rev = rev + 1, updatedAt = ?, originDeviceID = NULL WHERE id = ?",
         {text, Date::now(), id});
    stampMarks(on, {id});
    noteVersion(on, id);
}

// Edits a row in plain SQL, optionally with a time that differs from the run's clock. The time
// matters only between equal revisions: when two machines each take rev 3 to rev 4, the one with
// the later updatedAt wins.
void SyncConvergenceHarness::foreignEdit(const std::string& on, const std::string& id, std::optional<Date> updatedAt) {
    const auto held = rows(on);
    if (!held.contains(id)) {
        ADD_FAILURE() << id << " is not on " << on << " to edit";
        return;
    }
    const std::string text = held.at(id).text + " Edited on " + on + " as " + nextMarker() + ".";
    exec(*at(on).database,
         "UPDATE user_inputs SET textUpToCursor = ?, rev = rev + 1, updatedAt = ?, originDeviceID = NULL WHERE id = ?",
         {text, updatedAt.value_or(Date::now()), id});
    stampMarks(on, {id});
    noteVersion(on, id);
}

// Finds what a deletion removed by comparing the ids before and after it, so no pump may run in
// between: a deletion fetched from elsewhere would be put down to this machine. The machine is
// noted because a deletion can be lost along with its database.
void SyncConvergenceHarness::noteDeletions(const std::string& on, const std::set<std::string>& before) {
    const std::set<std::string> after = ids(on);
    std::vector<std::string> gone;
    for (const std::string& id : before) {
        if (after.contains(id)) continue;
        gone.push_back(id);
        model_[id].deletions.push_back(Deletion{on, false});
    }
    stampMarks(on, gone);
}

// Erases the record's whole app. Records inserted with the same app go with it, and the
// before-and-after comparison notes them as deleted too.
void SyncConvergenceHarness::remove(const std::string& on, const std::string& id) { eraseApp(on, model_.at(id).app); }

void SyncConvergenceHarness::eraseApp(const std::string& on, const std::string& app) {
    auto writer = collector(on);
    const std::set<std::string> before = ids(on);
    run([&] { return writer->deleteAppInputs(app); });
    noteDeletions(on, before);
}

// Staged records have no row in user_inputs, so noteDeletions does not see their ids; the last
// statement reaches their tombstones by taking all that are unpushed.
void SyncConvergenceHarness::wipe(const std::string& on) {
    auto writer = collector(on);
    const std::set<std::string> before = ids(on);
    run([&] { return writer->deleteAllInputs(); });
    noteDeletions(on, before);
    // The wipe also tombstones what was staged: those marks take the run's clock too.
    exec(*at(on).database, "UPDATE sync_tombstones SET deleted_at = ? WHERE pushed_at IS NULL", {Date::now()});
}

// ---- Losing and moving a database --------------------------------------------------------------

// A pushed deletion lives on in the zone's history, for the others to fetch, and in tombstones.
// A removal or reset of the cloud data takes it from the zone (and a save since replaces it
// there): with no tombstone left (the leaving machine's goes with its database), nothing is left
// to delete the record with wherever it is still held.
std::set<std::string> SyncConvergenceHarness::forgottenDeletions(const std::optional<std::string>& leaving) {
    // The result is every id still held somewhere that no tombstone and no deletion in the zone
    // covers, which includes live records nobody ever deleted. Callers therefore use it only to
    // mark deletions already in the model.
    std::set<std::string> tombstoned;
    std::set<std::string> held;
    for (const std::string& name : names_) {
        // When no machine is leaving, the empty optional equals no name and every machine counts.
        if (name == leaving) continue;
        // A machine down keeps its tombstones in its folder: nothing can be told forgotten.
        if (!at(name).database) return {};
        if (name != leaving) {
            at(name).database->databaseQueue().read([&](Database& db) {
                for (const Row& row :
                     db.fetchAll("SELECT record_id FROM sync_tombstones WHERE record_type = 'UserInput'")) {
                    tombstoned.insert(row.get<std::string>("record_id"));
                }
            });
        }
        if (name != leaving) {
            for (const auto& [id, row] : rows(name)) held.insert(id);
        }
    }
    for (const SyncEnvelope& envelope : cloudEnvelopes()) {
        if (envelope.recordName.starts_with(kUserInputPrefix)) {
            held.insert(envelope.recordName.substr(std::string_view(kUserInputPrefix).size()));
        }
    }
    std::set<std::string> forgotten;
    for (const std::string& id : held) {
        if (tombstoned.contains(id)) continue;
        const bool inZone = cloud.withStore([&](const sim::SimCloudStore& store) {
            return store.holdsDeletion(machines.account(), CKSyncEngineAdapter::kZoneName, kUserInputPrefix + id);
        });
        if (!inZone) forgotten.insert(id);
    }
    return forgotten;
}

// Settles the losses in the model first, while the old rows and tombstones can still be read, and
// only then takes the machine down, deletes its files and starts it on an empty database.
// deviceItems says whether the keys kept on that device go as well.
void SyncConvergenceHarness::loseDatabase(const std::string& on, bool deviceItems) {
    // What left the machine: what the cloud opens to and what the others hold.
    std::set<std::string> elsewhere;
    const auto keys = knownKeys();
    for (const SyncEnvelope& envelope : cloudEnvelopes()) {
        if (!envelope.recordName.starts_with(kUserInputPrefix)) continue;
        auto key = keys.find(envelope.keyID);
        // A copy whose key no machine has cannot be read, so it does not count as a surviving
        // version.
        if (key == keys.end()) continue;
        // A damaged copy throws here and is passed over in the same way: its version survives only
        // if another machine holds it.
        try {
            elsewhere.insert(
                SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, key->second)).textUpToCursor);
        } catch (const std::exception&) {
        }
    }
    // Reads the rows of every other machine, so none of them may be down at this point.
    for (const std::string& other : names_) {
        if (other == on) continue;
        for (const auto& [id, held] : rows(other)) elsewhere.insert(held.text);
    }
    // These deletions were never uploaded, so this database is the only place that knows of them.
    std::set<std::string> unpushed;
    at(on).database->databaseQueue().read([&](Database& db) {
        for (const Row& row : db.fetchAll(
                 "SELECT record_id FROM sync_tombstones WHERE record_type = 'UserInput' AND pushed_at IS NULL")) {
            unpushed.insert(row.get<std::string>("record_id"));
        }
    });
    const std::set<std::string> forgotten = forgottenDeletions(on);
    for (auto& [id, record] : model_) {
        // Compares by text, which is unique to a version. If this machine wrote revs 1 and 2 and
        // only rev 1 was uploaded, rev 2 is marked lost and rev 1 stays in the running.
        for (Version& version : record.versions) {
            if (version.machine == on && !elsewhere.contains(version.text)) version.lost = true;
        }
        for (Deletion& deletion : record.deletions) {
            if (deletion.machine == on && (unpushed.contains(id) || forgotten.contains(id))) deletion.lost = true;
        }
    }

    SyncMachine& m = at(on);
    // Users of the database go before the database itself: collector, coordinator, manager and
    // adapter, then a drain for work that still refers to them, then key store and database. The
    // files are deleted only after a second drain, when nothing should have them open.
    collectors_.erase(on);
    collectorDatabases_.erase(on);
    m.coordinator.reset();
    m.manager.reset();
    m.adapter.reset();
    runtime.runUntilIdle();
    m.keyStore.reset();
    m.database.reset();
    runtime.runUntilIdle();
    for (const auto& entry : std::filesystem::directory_iterator(m.folder)) {
        const std::string file = entry.path().filename().string();
        // Matching part of the name also takes files whose names extend the database's, such as a
        // write-ahead log, which must not be left beside a new database.
        if (file.find(DatabaseManager::kDatabaseFileName) != std::string::npos)
            std::filesystem::remove_all(entry.path());
    }
    if (deviceItems) {
        // Limits the removal to items that do not synchronize; synchronizable ones belong to the
        // account and stay.
        KeychainQuery items;
        items.service = ICloudSyncKeychain::kService;
        items.synchronizable = KeychainSynchronizable::no;
        items.matchLimit = KeychainMatchLimit::all;
        (void)m.keychain->remove(items);
    }
    m.rebuild();
    // The new database starts without the rows seen before. If they were still remembered,
    // checkStep would report each one as gone without a deletion.
    seen_.erase(on);
    restartCoordinator(on);
}

// Changes only the hardware UUID, for example from -1 to -2 at its end, while the folder and its
// database stay. The new facts must be set before the restart, so that the rebuilt machine comes
// up with them.
void SyncConvergenceHarness::moveToNewHardware(const std::string& on) {
    SyncMachine& m = at(on);
    std::string lower = on;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const int generation = ++hardware_[on];
    cloud.setDeviceFacts(
        m.device, DeviceFacts{"UUID-" + on + "-" + std::to_string(generation), kModel, deviceName(on), lower, lower});
    restart(on);
}

// Stops the machine in an orderly way, letting queued work finish, and rebuilds it over the same
// folder. seen_ is kept, so the next check expects the rows to have survived.
void SyncConvergenceHarness::restart(const std::string& on) {
    SyncMachine& m = at(on);
    collectors_.erase(on);
    collectorDatabases_.erase(on);
    m.coordinator.reset();
    runtime.runUntilIdle();
    m.rebuild();
    restartCoordinator(on);
}

// Does not drain the runtime first, unlike restart(), so work under way is cut off. The machine
// then stays down until it is rebuilt, and the checks that may run meanwhile skip a machine
// without a database.
void SyncConvergenceHarness::kill(const std::string& on) {
    // The collector is the machine's too; it waits on nothing between writes.
    collectors_.erase(on);
    collectorDatabases_.erase(on);
    at(on).kill();
}

void SyncConvergenceHarness::restartCoordinator(const std::string& on) {
    SyncMachine& m = at(on);
    m.makeCoordinator();
    m.coordinator->start();
    runtime.runUntilIdle();
}

// ---- Pumps -------------------------------------------------------------------------------------

void SyncConvergenceHarness::pump(const std::string& on, bool flush) {
    SyncMachine& m = at(on);
    // Lets pumpAll pass over a machine that has no coordinator at the moment.
    if (!m.coordinator) return;
    if (flush) {
        run([&] { return m.coordinator->syncNow(); });
    } else {
        run([&] { return m.coordinator->pump(false); });
    }
    // Also finishes work the pump started but did not wait for.
    runtime.runUntilIdle();
}

// Returns without draining the runtime, so the pump can still be under way when the next write or
// kill comes. The machine must have a coordinator.
void SyncConvergenceHarness::requestPump(const std::string& on) { at(on).coordinator->requestPump(true); }

void SyncConvergenceHarness::pumpAll(bool flush) {
    for (const std::string& name : names_) pump(name, flush);
}

// Pumps all machines until two successful rounds in a row leave the same picture with nothing left
// to upload, so success takes at least two rounds. Returns false when maxRounds run out first.
// Every machine needs its database open.
bool SyncConvergenceHarness::settle(int maxRounds) {
    std::string before;
    for (int round = 0; round < maxRounds; ++round) {
        // Time moves between rounds, as it does between a write and its upload.
        runtime.advance(std::chrono::seconds(1));
        const long failuresBefore = logCount(kPumpFailed);
        pumpAll(true);
        // A round whose pumps failed or stayed paused changed nothing only because nothing ran.
        bool succeeded = logCount(kPumpFailed) == failuresBefore;
        std::ostringstream now;
        std::int64_t outstanding = 0;
        for (const std::string& name : names_) {
            const auto& manager = at(name).coordinator ? at(name).coordinator->syncManager() : nullptr;
            if (manager && !manager->state().isActive()) succeeded = false;
            DatabaseManager& database = *at(name).database;
            // The picture to compare holds each row's text and revision, then the queue sizes, and
            // at the end the number of records in the cloud, so a change in any of them asks for
            // another round.
            for (const auto& [id, held] : rows(name)) now << name << id << held.text << held.rev << ';';
            const std::int64_t dirty = count(database, "SELECT COUNT(*) FROM sync_dirty");
            const std::int64_t unpushed =
                count(database, "SELECT COUNT(*) FROM sync_tombstones WHERE pushed_at IS NULL");
            const std::int64_t pending = count(database, "SELECT COUNT(*) FROM sync_pending");
            now << dirty << '/' << unpushed << '/' << pending << '|';
            // Staged records are part of the picture but not of the outstanding work: a rogue's
            // record can never be opened and stays staged for good, so the pending count has to
            // stop changing, not reach zero.
            outstanding += dirty + unpushed;
        }
        now << cloud.withStore([&](const sim::SimCloudStore& store) {
            return store.recordCount(machines.account(), CKSyncEngineAdapter::kZoneName);
        });
        if (!succeeded) {
            // Forgets the last picture, so that two fresh successful rounds are needed. An empty
            // one never matches, since each round writes at least its counts.
            before.clear();
            continue;
        }
        if (now.str() == before && outstanding == 0) return true;
        before = now.str();
    }
    return false;
}

// ---- The model ---------------------------------------------------------------------------------

bool SyncConvergenceHarness::greater(const Version& a, const Version& b) {
    // Revision decides first, then time, then device ID, which gives every machine the same
    // winner. Rev 5 at 1000 ms beats rev 4 at 9000 ms.
    if (a.rev != b.rev) return a.rev > b.rev;
    if (a.milliseconds != b.milliseconds) return a.milliseconds > b.milliseconds;
    return a.deviceID > b.deviceID;
}

// One surviving deletion removes a record, whatever its revisions. Otherwise the greatest
// surviving version wins: with rev 1 kept and rev 2 lost, rev 1 is expected. A record with no
// surviving version is left out.
std::map<std::string, SyncConvergenceHarness::Version> SyncConvergenceHarness::expected() const {
    std::map<std::string, Version> out;
    for (const auto& [id, record] : model_) {
        const bool deleted = std::any_of(record.deletions.begin(), record.deletions.end(),
                                         [](const Deletion& deletion) { return !deletion.lost; });
        if (deleted) continue;
        const Version* best = nullptr;
        for (const Version& version : record.versions) {
            if (version.lost) continue;
            if (!best || greater(version, *best)) best = &version;
        }
        if (best) out[id] = *best;
    }
    return out;
}

// Lists the plain texts that must not appear in the cloud's bytes: apps, markers, whole texts,
// device names and the app name all contexts share.
std::vector<std::string> SyncConvergenceHarness::secrets() const {
    std::vector<std::string> out;
    for (const auto& [id, record] : model_) {
        out.push_back(record.app);
        for (const Version& version : record.versions) {
            // The marker alone: the text around it is shared by many versions. Every marker
            // follows a space, which a large record's filler of letters never holds.
            const auto at = version.text.rfind(" zq");
            // Takes the last marker, since an extended text still carries those of its earlier
            // versions, which are listed with those versions. The 1 skips the space, and 8 is the
            // length of a marker.
            if (at != std::string::npos) out.push_back(version.text.substr(at + 1, 8));
            out.push_back(version.text);
        }
    }
    for (const std::string& name : deviceNames_) out.push_back(name);
    out.push_back(contextIn("").appProperties.name.value_or(""));
    return out;
}

// ---- The cloud ---------------------------------------------------------------------------------

std::vector<SyncEnvelope> SyncConvergenceHarness::cloudEnvelopes() {
    // Each call makes a new adapter on the reader device and hands it nothing from an earlier one,
    // so the fetch brings the whole zone and not just recent changes. The adapter gets only a weak
    // pointer to the delegate, so this local must live until the fetch is done.
    auto delegate = std::make_shared<RecordingEngineDelegate>();
    auto adapter =
        CKSyncEngineAdapter::make(std::nullopt, CKContainer(CKSyncEngineAdapter::kContainerIdentifier, reader_));
    std::weak_ptr<CloudSyncEngineDelegate> weak = delegate;
    std::vector<SyncEnvelope> out;
    try {
        run([&] { return adapter->setDelegate(weak); });
        run([&] { return adapter->fetchChanges(); });
    } catch (const std::exception&) {
        ADD_FAILURE() << "the cloud could not be read";
        return out;
    }
    // Changes can arrive in several calls, so they are replayed in order: a later envelope
    // replaces an earlier one of the same name, and a deleted name drops out. What remains is the
    // zone's current content, sorted by record name.
    std::map<std::string, SyncEnvelope> latest;
    for (const auto& call : delegate->named("didFetchRecordZoneChanges")) {
        for (const SyncEnvelope& envelope : call.envelopes) latest[envelope.recordName] = envelope;
        for (const std::string& name : call.more) latest.erase(name);
    }
    for (auto& [name, envelope] : latest) out.push_back(std::move(envelope));
    return out;
}

// Joins the keys of all machines that are up. When several hold the same key ID the first one
// found is kept, and bytes that do not make a key are skipped.
std::map<std::string, SymmetricKey> SyncConvergenceHarness::knownKeys() {
    std::map<std::string, SymmetricKey> out;
    for (const std::string& name : names_) {
        if (!at(name).database) continue;  // killed, not yet rebuilt
        at(name).database->databaseQueue().read([&](Database& db) {
            for (const Row& row : db.fetchAll("SELECT key_id, key_data FROM sync_keys")) {
                if (auto key = SymmetricKey::fromBytes(row.get<Bytes>("key_data"))) {
                    out.emplace(row.get<std::string>("key_id"), *key);
                }
            }
        });
    }
    return out;
}

// ---- Checks ------------------------------------------------------------------------------------

void SyncConvergenceHarness::checkCloudNames(const std::string& step, const std::vector<SyncEnvelope>& envelopes) {
    const auto keys = knownKeys();
    std::set<std::string> names;
    for (const SyncEnvelope& envelope : envelopes) {
        EXPECT_TRUE(names.insert(envelope.recordName).second) << step << ": two cloud records named alike";
        if (!envelope.recordName.starts_with(kUserInputPrefix)) continue;
        const std::string id = envelope.recordName.substr(std::string_view(kUserInputPrefix).size());
        if (rogueNames_.contains(envelope.recordName)) continue;
        if (!model_.contains(id)) {
            ADD_FAILURE() << step << ": the cloud holds " << id << ", which no machine wrote";
            continue;
        }
        auto key = keys.find(envelope.keyID);
        if (key == keys.end()) continue;  // a key that has not reached any machine yet
        try {
            const UserInputRecord record = SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, key->second));
            EXPECT_EQ(record.id, id) << step;
            const auto& versions = model_.at(id).versions;
            // Any version written for the id will do, not just the greatest, because between steps
            // the cloud may lag behind the machines.
            const bool written = std::any_of(versions.begin(), versions.end(), [&](const Version& version) {
                return version.text == record.textUpToCursor && version.rev == record.rev;
            });
            EXPECT_TRUE(written) << step << ": the cloud's " << id << " is no version written for it";
        } catch (const std::exception&) {
            // A copy spoiled by tamperCloudCopy may fail to open until a save replaces it. Once it
            // opens again, it is checked like the others.
            if (damagedIDs_.contains(id)) continue;
            ADD_FAILURE() << step << ": the cloud's " << id << " does not open with its key";
        }
    }
}

// Joins every byte string the cloud stores and searches the whole for each secret and for each key
// in raw, hex and base64 form.
void SyncConvergenceHarness::checkPlaintext(const std::string& step, const std::vector<SyncEnvelope>& envelopes) {
    std::string all;
    cloud.forEachStoredBytes([&](std::span<const std::uint8_t> bytes) {
        all += textOf(bytes);
        // Separates the stored values, so that the end of one and the start of the next cannot
        // together look like a secret.
        all += '\0';
    });
    std::vector<std::string> needles = secrets();
    for (const auto& [keyID, key] : knownKeys()) {
        const Bytes bytes = key.copyBytes();
        needles.push_back(textOf(bytes));
        std::string hex = hexString(bytes);
        needles.push_back(hex);
        std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
        needles.push_back(hex);
        needles.push_back(base64Encoded(bytes));
    }
    // The walk sees what the store holds: record names are kept in the clear.
    for (const SyncEnvelope& envelope : envelopes) {
        // This search has to succeed; without it, the ones below would also pass if the walk had
        // gathered nothing. One record is enough to show that.
        EXPECT_NE(all.find(envelope.recordName), std::string::npos) << step << ": the walk missed a record";
        break;
    }
    for (std::size_t i = 0; i < needles.size(); ++i) {
        // An empty string is found in any text and would fail the check below each time.
        if (needles[i].empty()) continue;
        EXPECT_EQ(all.find(needles[i]), std::string::npos) << step << ": secret " << i << " found in the cloud";
    }
}

// Checks what must hold at any moment, even halfway through a sync; that the machines agree is
// asked only by quiesce(). Deletions that nothing carries any more are marked lost first, because
// they no longer excuse a missing row or keep a record out of the expected state.
void SyncConvergenceHarness::checkStep(const std::string& step) {
    runtime.runUntilIdle();
    for (const std::string& id : forgottenDeletions(std::nullopt)) {
        auto record = model_.find(id);
        if (record == model_.end()) continue;
        for (Deletion& deletion : record->second.deletions) deletion.lost = true;
    }
    for (const std::string& name : names_) {
        SyncMachine& m = at(name);
        // The rows last seen on a machine that is down stay in seen_ and are compared once it is
        // back.
        if (!m.database) continue;
        const auto held = rows(name);
        // The marker makes each version's text unique, so one text under two ids means that one
        // write was stored twice.
        std::map<std::string, std::string> byText;
        for (const auto& [id, row] : held) {
            // Nothing invented.
            auto record = model_.find(id);
            if (record == model_.end()) {
                ADD_FAILURE() << step << ": " << name << " holds " << id << ", which no machine wrote";
                continue;
            }
            const auto& versions = record->second.versions;
            const bool written = std::any_of(versions.begin(), versions.end(), [&](const Version& version) {
                return version.text == row.text && version.rev == row.rev && version.milliseconds == row.milliseconds;
            });
            EXPECT_TRUE(written) << step << ": " << name << "'s " << id << " (rev " << row.rev
                                 << ") is no version written for it";
            // Nothing duplicated.
            auto [other, inserted] = byText.emplace(row.text, id);
            EXPECT_TRUE(inserted) << step << ": " << name << " holds one version under " << id << " and "
                                  << other->second;
        }
        // Nothing lost: a row goes only to a greater version or to a known deletion.
        for (const auto& [id, before] : seen_[name]) {
            // Before a machine's first check seen_ is empty for it, and there is nothing to
            // compare.
            auto now = held.find(id);
            if (now == held.end()) {
                const auto& deletions = model_[id].deletions;
                EXPECT_TRUE(std::any_of(deletions.begin(), deletions.end(),
                                        [](const Deletion& deletion) { return !deletion.lost; }))
                    << step << ": " << id << " left " << name << " without a deletion";
                continue;
            }
            if (now->second == before) continue;
            const auto& versions = model_[id].versions;
            const auto written = [&](const Held& row) {
                return std::find_if(versions.begin(), versions.end(),
                                    [&](const Version& version) { return version.text == row.text; });
            };
            const auto was = written(before);
            const auto is = written(now->second);
            if (was == versions.end() || is == versions.end()) continue;  // invented: reported above
            // The same text passes even if another field of the row changed. With another text,
            // the new version must be greater: going from rev 3 to rev 4 is fine, from rev 3 to
            // rev 2 is not.
            EXPECT_TRUE(was->text == is->text || greater(*is, *was))
                << step << ": " << name << "'s " << id << " went from rev " << before.rev
                << " to a lesser version (rev " << now->second.rev << ")";
        }
        // Becomes the baseline for the next step, so it is replaced only after the comparison
        // above.
        seen_[name] = held;
        // Nothing resurrected.
        EXPECT_EQ(count(*m.database,
                        "SELECT COUNT(*) FROM user_inputs u JOIN sync_tombstones t ON t.record_type = 'UserInput' AND "
                        "t.record_id = u.id"),
                  0)
            << step << ": a row under a tombstone on " << name;
        // A row at rev 2 whose last synced revision is 3 has gone back behind what was already
        // synced.
        EXPECT_EQ(count(*m.database,
                        "SELECT COUNT(*) FROM user_inputs u JOIN sync_state s ON s.record_type = 'UserInput' AND "
                        "s.record_id = u.id WHERE s.last_synced_rev > u.rev"),
                  0)
            << step << ": a synced revision above its row on " << name;
    }
    const std::vector<SyncEnvelope> envelopes = cloudEnvelopes();
    checkCloudNames(step, envelopes);
    checkPlaintext(step, envelopes);
}

// Ends a run: restores the default quota, removes the propagation delay, settles, moves the clock
// a day past the refetch interval and settles again. Only then are machines, cloud and device
// lists held to the model exactly. Every machine has to be up.
void SyncConvergenceHarness::quiesce() {
    cloud.faults().setQuota(machines.account(), sim::SimCloudOptions{}.defaultQuotaBytes);
    cloud.faults().setPropagationDelay(machines.account(), Duration::zero());
    EXPECT_TRUE(settle()) << "the machines did not settle";
    // Past the full-refetch interval, so the routine refetch runs before the end checks.
    runtime.advance(std::chrono::seconds(static_cast<std::int64_t>(configuration().fullRefetchInterval) + 86'400));
    EXPECT_TRUE(settle()) << "the machines did not settle after the full refetch";
    checkStep("quiescence");

    const auto want = expected();
    // A damaged copy whose every readable version died with a database before a save mended it:
    // nothing is left to mend it with, so, as a rogue's record, it opens nowhere and stays staged.
    std::set<std::string> orphans;
    for (const std::string& id : damagedIDs_) {
        const auto& deletions = model_.at(id).deletions;
        const bool deleted =
            std::any_of(deletions.begin(), deletions.end(), [](const Deletion& deletion) { return !deletion.lost; });
        // expected() leaves out deleted records as well as those with no surviving version; only
        // the latter are orphans, so a surviving deletion has to be ruled out.
        if (!want.contains(id) && !deleted) orphans.insert(kUserInputPrefix + id);
    }
    std::cout << "Converged on " << want.size() << " live IDs of " << model_.size() << " written\n";
    for (const std::string& name : names_) {
        SyncMachine& m = at(name);
        const auto held = rows(name);
        std::set<std::string> differences;
        // The comparison goes both ways: wanted rows that are missing or differ here, then rows
        // held that the model does not want.
        for (const auto& [id, version] : want) {
            auto row = held.find(id);
            if (row == held.end() || row->second.text != version.text || row->second.rev != version.rev ||
                row->second.milliseconds != version.milliseconds) {
                differences.insert(id);
            }
        }
        for (const auto& [id, row] : held) {
            if (!want.contains(id)) differences.insert(id);
        }
        DatabaseManager& database = *m.database;
        const std::int64_t dirty = count(database, "SELECT COUNT(*) FROM sync_dirty");
        const std::int64_t unpushed = count(database, "SELECT COUNT(*) FROM sync_tombstones WHERE pushed_at IS NULL");
        const std::int64_t gates = count(database, "SELECT COUNT(*) FROM sync_suppress");
        std::set<std::string> pending;
        database.databaseQueue().read([&](Database& db) {
            for (const Row& row : db.fetchAll("SELECT record_type, record_id FROM sync_pending")) {
                // Spelled like the cloud's record names, type, colon and id, so that it can be
                // looked up among the rogue's names and the orphans.
                pending.insert(row.get<std::string>("record_type") + ":" + row.get<std::string>("record_id"));
            }
        });
        std::set<std::string> strayPending;
        for (const std::string& staged : pending) {
            // Records that open nowhere stay staged for good, so only other staged records count
            // as left behind.
            if (!rogueNames_.contains(staged) && !orphans.contains(staged)) strayPending.insert(staged);
        }
        const auto& manager = m.coordinator ? m.coordinator->syncManager() : nullptr;
        std::cout << "  " << name << ": " << held.size() << " rows, " << dirty << " dirty, " << unpushed
                  << " unpushed tombstones, " << pending.size() << " pending, "
                  << (manager ? manager->inFlight().size() : 0) << " in flight, " << differences.size()
                  << " differences\n";
        EXPECT_TRUE(differences.empty()) << name << " differs from the model at " << joined(differences);
        EXPECT_EQ(dirty, 0) << name;
        EXPECT_EQ(unpushed, 0) << name;
        EXPECT_EQ(gates, 0) << name;
        EXPECT_TRUE(strayPending.empty()) << name << " keeps staged " << joined(strayPending);
        // The lines below use the manager through its pointer, so a missing one ends quiesce()
        // here and the cloud checks do not run.
        ASSERT_TRUE(manager) << name;
        EXPECT_TRUE(manager->inFlight().empty()) << name;
        EXPECT_EQ(manager->state(), State::active()) << name;
    }

    // The cloud: the model's IDs, each opening to its version, and the rogue's, opening nowhere.
    const auto keys = knownKeys();
    std::set<std::string> opened;
    std::set<std::string> rogueSeen;
    for (const SyncEnvelope& envelope : cloudEnvelopes()) {
        if (rogueNames_.contains(envelope.recordName) || orphans.contains(envelope.recordName)) {
            if (rogueNames_.contains(envelope.recordName)) rogueSeen.insert(envelope.recordName);
            // Tries all known keys and not only the one the envelope names, so a rogue key that
            // some machine had taken in would show up here.
            for (const auto& [keyID, key] : keys) {
                EXPECT_THROW((void)SyncSealing::open(envelope, key), std::exception)
                    << envelope.recordName << " opens with " << keyID;
            }
            continue;
        }
        if (!envelope.recordName.starts_with(kUserInputPrefix)) continue;
        const std::string id = envelope.recordName.substr(std::string_view(kUserInputPrefix).size());
        auto key = keys.find(envelope.keyID);
        auto version = want.find(id);
        // A deleted record, or one whose versions were all lost, is missing from the wanted set;
        // when the key is unknown too, the message names the key.
        if (key == keys.end() || version == want.end()) {
            ADD_FAILURE() << "the cloud keeps " << id << (key == keys.end() ? " under an unknown key" : ", deleted");
            continue;
        }
        try {
            const UserInputRecord record = SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, key->second));
            EXPECT_EQ(record.textUpToCursor, version->second.text) << id;
            EXPECT_EQ(record.rev, version->second.rev) << id;
            opened.insert(id);
        } catch (const std::exception&) {
            ADD_FAILURE() << "the cloud's " << id << " does not open at quiescence";
        }
    }
    std::set<std::string> wantIDs;
    for (const auto& [id, version] : want) wantIDs.insert(id);
    // The loop above judges only what the cloud holds; these two comparisons catch what is missing
    // from it. The rogue's records must all still be there, so no machine may have removed them.
    EXPECT_EQ(opened, wantIDs);
    EXPECT_EQ(rogueSeen, rogueNames_);

    // The devices in use carry what they announced, on every other machine.
    std::map<std::string, SyncKeyStore::DeviceIdentity> identities;
    for (const std::string& name : names_) identities[name] = identity(name);
    for (const std::string& name : names_) {
        // A rogue's announcement under a victim's device ID must not have changed these rows. A
        // machine's row about itself is checked for its key ID alone; name and model are checked
        // on the others.
        for (const auto& [other, device] : identities) {
            const auto row = at(name).database->databaseQueue().read([&](Database& db) {
                return db.fetchOne("SELECT device_name, device_model, key_id FROM sync_devices WHERE device_id = ?",
                                   {device.deviceID});
            });
            if (!row) {
                ADD_FAILURE() << name << " has no row for " << other << "'s device";
                continue;
            }
            EXPECT_EQ(row->getOptional<std::string>("key_id"), device.keyID) << name << " about " << other;
            if (other == name) continue;
            EXPECT_EQ(row->getOptional<std::string>("device_name"), deviceName(other)) << name << " about " << other;
            EXPECT_EQ(row->getOptional<std::string>("device_model"), std::string(kModel)) << name << " about " << other;
        }
    }

    EXPECT_EQ(machines.defaultKeychainCalls(), 0);
    // Every database file lies in a machine's folder.
    const std::filesystem::path home = at(names_.front()).folder.parent_path().parent_path();
    // Starts two levels above a machine's folder, so it also finds a database created beside the
    // machines' folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.path().filename().string().find(DatabaseManager::kDatabaseFileName) == std::string::npos) continue;
        const std::filesystem::path folder = entry.path().parent_path();
        const bool inMachine = std::any_of(names_.begin(), names_.end(),
                                           [&](const std::string& name) { return folder == at(name).folder; });
        EXPECT_TRUE(inMachine) << "a database file outside the machines' folders";
    }
}

// ---- The rogue client --------------------------------------------------------------------------

bool SyncConvergenceHarness::tamperCloudCopy(const std::string& id) {
    // Damages the cloud's copy of one record through the rogue device. Returns false when there is
    // no copy with content to damage, or when the save does not come back as exactly one callback.
    auto delegate = std::make_shared<RecordingEngineDelegate>();
    for (SyncEnvelope envelope : cloudEnvelopes()) {
        if (envelope.recordName != kUserInputPrefix + id || envelope.ciphertext.empty()) continue;
        // Flips a single bit in the middle of the sealed bytes. The envelope otherwise stays as
        // fetched, system fields included, so it is saved as a change to the existing record.
        envelope.ciphertext[envelope.ciphertext.size() / 2] ^= 1;
        delegate->envelopes[envelope.recordName] = envelope;
    }
    if (delegate->envelopes.empty()) return false;
    // Marked before the send, so the checks accept a copy that does not open from the moment it
    // can reach the cloud.
    damagedIDs_.insert(id);
    auto adapter =
        CKSyncEngineAdapter::make(std::nullopt, CKContainer(CKSyncEngineAdapter::kContainerIdentifier, rogue_));
    std::weak_ptr<CloudSyncEngineDelegate> weak = delegate;
    run([&] { return adapter->setDelegate(weak); });
    // Only the name is handed over; the adapter takes the content from the delegate's envelopes,
    // which must therefore be filled before the send.
    run([&] { return adapter->addPendingSaves({kUserInputPrefix + id}); });
    run([&] { return adapter->sendChanges(); });
    return delegate->named("didSaveRecords").size() == 1;
}

// Saves up to four records from the rogue device: one sealed under a key of its own, a copy of a
// real record under a new name if the cloud has one, and two key announcements that claim the
// victim's device. quiesce() expects each of them to stay in the cloud and to open with no
// machine's key.
void SyncConvergenceHarness::rogueWrites(const std::string& victim) {
    const std::string victimDevice = identity(victim).deviceID;
    auto delegate = std::make_shared<RecordingEngineDelegate>();
    auto adapter =
        CKSyncEngineAdapter::make(std::nullopt, CKContainer(CKSyncEngineAdapter::kContainerIdentifier, rogue_));
    std::weak_ptr<CloudSyncEngineDelegate> weak = delegate;
    run([&] { return adapter->setDelegate(weak); });

    const SymmetricKey sealing = SymmetricKey::random();
    const SymmetricKey spare = SymmetricKey::random();
    // Both numbers are taken before the list grows, so the first call uses 1 and 2 and the second
    // 3 and 4.
    const std::string sealingID = "ROGUE-KEY-" + std::to_string(rogueKeyIDs_.size() + 1);
    const std::string spareID = "ROGUE-KEY-" + std::to_string(rogueKeyIDs_.size() + 2);
    rogueKeyIDs_.push_back(sealingID);
    rogueKeyIDs_.push_back(spareID);

    // A record under a key of its own.
    UserInputRecord record = mailRecord();
    record.id = "rogue-" + nextMarker();
    record.originDeviceID = victimDevice;
    const Bytes payload = SyncPayloadCodec::encode(record, victimDevice, SyncPayloadCodec::EncodingOptions{true});
    SyncEnvelope sealed = SyncSealing::seal(SyncRecordType::userInput, *record.id, sealingID, sealing, payload);
    sealed.recordName = kUserInputPrefix + *record.id;
    delegate->envelopes[sealed.recordName] = sealed;

    // A real box under a fresh name.
    for (const SyncEnvelope& envelope : cloudEnvelopes()) {
        if (!envelope.recordName.starts_with(kUserInputPrefix) || rogueNames_.contains(envelope.recordName)) continue;
        // The box was sealed for its original ID, which seal() takes as an input, so under another
        // name it must not open even with the right key.
        SyncEnvelope copy = envelope;
        copy.recordName = std::string(kUserInputPrefix) + "rogue-copy-" + nextMarker();
        // Without the original's system fields the copy is saved as a new record, not as a change
        // to the one it came from.
        copy.systemFieldsArchive.reset();
        delegate->envelopes[copy.recordName] = copy;
        break;
    }

    // Its keys announced as the victim's.
    for (const auto& [keyID, key] : {std::pair{sealingID, sealing}, std::pair{spareID, spare}}) {
        SyncKeyAnnouncementPayload announcement;
        announcement.setSchemaVersion(1);
        announcement.setKeyID(keyID);
        announcement.setDeviceName("Rogue Laptop");
        announcement.setCreatedAtMs(millisecondsOf(Date::now()));
        announcement.setDeviceID(victimDevice);
        announcement.setDeviceModel("Rogue1,1");
        // The announcement is sealed under the very key it announces, so a machine without that
        // key cannot open it.
        SyncEnvelope envelope =
            SyncSealing::seal(SyncRecordType::syncKey, keyID, keyID, key, announcement.serializedBytes());
        envelope.recordName = std::string(rawValue(SyncRecordType::syncKey)) + ":" + keyID;
        envelope.deviceDisplay = SyncDeviceDisplay{victimDevice, "Rogue Laptop", std::string("Rogue1,1")};
        delegate->envelopes[envelope.recordName] = envelope;
    }

    std::vector<std::string> names;
    for (const auto& [name, envelope] : delegate->envelopes) {
        names.push_back(name);
        // Noted before the send, so that later checks neither look for these records in the model
        // nor expect them to open.
        rogueNames_.insert(name);
    }
    run([&] { return adapter->addPendingSaves(names); });
    run([&] { return adapter->sendChanges(); });
    // All names go out in one send, so one callback is expected for the whole batch.
    EXPECT_EQ(delegate->named("didSaveRecords").size(), 1u) << "the rogue's saves reached the cloud";
}

}  // namespace quillet::testing
