/*
 * Keeps the cloud data of each account in memory and answers requests to change or fetch zones and
 * records. A request enters through perform, which finds the account and hands its state to one
 * handler per kind. Writes number each change with a counter, one per account for zones and one
 * per zone for records, and file it in a history from which the older entry of the same item is
 * dropped. Fetches read that history from the number in the caller's token onward. Scripted
 * faults, quotas and expired tokens change the same state, so their effects show in the next
 * request.
 */
#include "platform/sim/cloud/sim_cloud_store.h"

#include <algorithm>
#include <charconv>

#include "foundation/date.h"

namespace quillet::sim {

namespace {

using cloud::CloudReply;
using cloud::ErrorValue;

// These are the CloudKit error numbers. They reach clients unchanged in ErrorValue, so they have
// to equal the values of CKError::Code that callers compare with.
constexpr std::int64_t kZoneNotFound = 26;
constexpr std::int64_t kUnknownItem = 11;
constexpr std::int64_t kServerRecordChanged = 14;
constexpr std::int64_t kQuotaExceeded = 25;
constexpr std::int64_t kLimitExceeded = 27;
constexpr std::int64_t kChangeTokenExpired = 21;

// For a refusal of the whole request: the reply has an error and no result body.
CloudReply failure(std::int64_t code, std::string detail = {}) {
    CloudReply reply;
    reply.error = ErrorValue{code, std::move(detail), false, std::nullopt, std::nullopt};
    return reply;
}

// For one refused record or zone, placed next to that item in a reply that otherwise succeeds.
ErrorValue error(std::int64_t code) { return ErrorValue{code, {}, false, std::nullopt, std::nullopt}; }

// Accepts a non-negative decimal number that fills the whole text. "12" gives 12, while "12a",
// "-1", empty text and a number too large for 64 bits give nothing.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "z<epoch>.<n>"
std::optional<std::pair<std::int64_t, std::int64_t>> parseZoneToken(const std::string& token) {
    // The shortest valid token, such as "z1.2", has four characters.
    if (token.size() < 4 || token.front() != 'z') return std::nullopt;
    const auto dot = token.find('.');
    if (dot == std::string::npos) return std::nullopt;
    // The dot is at 1 or later, because the first character is a z, so dot - 1 can't wrap around.
    // For "z12.5" the dot is at 3 and the epoch is the two characters "12". In "z.12" the epoch is
    // empty, and number refuses it.
    auto epoch = number(std::string_view(token).substr(1, dot - 1));
    auto n = number(std::string_view(token).substr(dot + 1));
    if (!epoch || !n) return std::nullopt;
    return std::pair{*epoch, *n};
}

// Must stay the exact counterpart of parseZoneToken, since the store gets its own tokens back from
// clients.
std::string zoneToken(std::int64_t epoch, std::int64_t n) {
    return "z" + std::to_string(epoch) + "." + std::to_string(n);
}

}  // namespace

// Counts the text and payload a record brings, but not its zone, tag or dates. Limits, quota and
// the bytes given back by a delete all rest on this one measure. Type "SyncRecord", name "r1" and
// key "payload" with 8 bytes make 10 + 2 + 7 + 8 = 27.
std::int64_t storedSize(const cloud::RecordValue& record) {
    std::int64_t size = static_cast<std::int64_t>(record.recordType.size() + record.recordID.recordName.size());
    for (const auto& [key, value] : record.sealedValues) size += static_cast<std::int64_t>(key.size() + value.size());
    return size;
}

// An account comes into being at its first use and takes the default quota then. A later change of
// that option doesn't touch accounts that exist already.
SimCloudStore::Account& SimCloudStore::account(const std::string& name) {
    auto [it, made] = accounts_.try_emplace(name);
    if (made) it->second.quota = options_.defaultQuotaBytes;
    return it->second;
}

// Moves the zone to the end of the account's history. Its older entry goes first, so a zone has at
// most one modified entry and a fetch names it once however often it was written. A zone noted at
// 1 and written again leaves only entry 2. Deletion entries aren't in lastModified, so they are
// not removed here.
void SimCloudStore::noteZoneModified(Account& account, const std::string& zoneName) {
    if (auto last = account.lastModified.find(zoneName); last != account.lastModified.end()) {
        account.history.erase(last->second);
    }
    const std::int64_t n = ++account.counter;
    // The reason only fills the field: databaseChanges reads it just for deleted entries.
    account.history[n] = DatabaseEntry{zoneName, false, cloud::ZoneDeletionReason::deleted};
    account.lastModified[zoneName] = n;
}

// Drops the record's older entry and files the new one under the next number, so the history has
// one entry per name, holding its latest state. Callers must change zone.records first: after a
// save the new record gets its change number below, and after a delete there is no record to mark.
void SimCloudStore::recordChange(Zone& zone, const std::string& name, const std::string& type, bool deleted) {
    if (auto last = zone.lastChange.find(name); last != zone.lastChange.end()) zone.history.erase(last->second);
    const std::int64_t n = ++zone.counter;
    zone.history[n] = HistoryEntry{name, type, deleted};
    zone.lastChange[name] = n;
    if (auto record = zone.records.find(name); record != zone.records.end()) record->second.change = n;
}

// The first fault whose predicate accepts the name wins, and each hit uses one of its count: with
// a count of 2 it hits twice and is then removed. A count of 0 or less is never used up. The lists
// belong to the store, so a fault can hit any account.
std::optional<std::int64_t> SimCloudStore::faultFor(std::vector<RecordFault>& faults, const std::string& recordName) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->predicate(recordName)) continue;
        // Copied before the erase below, which destroys the fault it is read from.
        const std::int64_t code = it->code;
        if (it->remaining > 0 && --it->remaining == 0) faults.erase(it);
        return code;
    }
    return std::nullopt;
}

// The reset mark is kept by zone name outside the zone itself, so it can still be read when the
// zone is gone.
ErrorValue SimCloudStore::zoneMissing(const Account& account, const std::string& zoneName) const {
    ErrorValue missing = error(kZoneNotFound);
    missing.userDidResetEncryptedData = account.resetZones.contains(zoneName);
    return missing;
}

CloudReply SimCloudStore::perform(const std::string& accountName, const cloud::CloudRequest& request) {
    Account& state = account(accountName);
    if (const auto* zones = std::get_if<cloud::ModifyZonesRequest>(&request)) return modifyZones(state, *zones);
    if (const auto* records = std::get_if<cloud::ModifyRecordsRequest>(&request)) return modifyRecords(state, *records);
    if (const auto* database = std::get_if<cloud::DatabaseChangesRequest>(&request)) {
        return databaseChanges(state, *database);
    }
    if (const auto* zone = std::get_if<cloud::ZoneChangesRequest>(&request)) return zoneChanges(state, *zone);
    // Requests about the account or the user land here, as the store has no handler for them.
    return failure(12, "not a store request");
}

// Saves run before deletes, so a zone named in both ends up deleted. Each zone succeeds or fails
// on its own.
CloudReply SimCloudStore::modifyZones(Account& state, const cloud::ModifyZonesRequest& request) {
    cloud::ModifyZonesReply reply;
    for (const cloud::ZoneID& zone : request.saves) {
        if (auto code = faultFor(zoneFaults_, zone.zoneName)) {
            reply.failedSaves.emplace_back(zone, error(*code));
            continue;
        }
        // A zone that exists is reported as saved but left alone, with its records, epoch and
        // history.
        if (!state.zones.contains(zone.zoneName)) {
            Zone made;
            // nextEpoch is kept by name and outlives the zone, so a zone made again under an old
            // name gets a higher epoch. Tokens of the earlier zone are refused by it, even when
            // their change number would fit the new one.
            made.epoch = ++state.nextEpoch[zone.zoneName];
            state.zones.emplace(zone.zoneName, std::move(made));
            state.resetZones.erase(zone.zoneName);
            noteZoneModified(state, zone.zoneName);
        }
        reply.saved.push_back(zone);
    }
    for (const cloud::ZoneID& zone : request.deletes) {
        // The fault list is shared with the saves above, so a fault with a count of 1 that hit a
        // save is gone by the time the deletes run.
        if (auto code = faultFor(zoneFaults_, zone.zoneName)) {
            reply.failedDeletes.emplace_back(zone, error(*code));
            continue;
        }
        // Deleting a zone that doesn't exist does nothing and adds no history, yet the zone is
        // still reported as deleted.
        deleteZoneIn(state, zone.zoneName, cloud::ZoneDeletionReason::deleted);
        reply.deleted.push_back(zone);
    }
    return CloudReply{std::move(reply), std::nullopt};
}

// Shared by client requests and the scripted deleteZone, so both leave the same trace in the
// history.
void SimCloudStore::deleteZoneIn(Account& state, const std::string& zoneName, cloud::ZoneDeletionReason reason) {
    auto zone = state.zones.find(zoneName);
    if (zone == state.zones.end()) return;
    // The sizes live in the records, so they must be given back to the quota before the zone is
    // erased.
    for (const auto& [name, record] : zone->second.records) state.used -= record.bytes;
    state.zones.erase(zone);
    // The entry that calls the zone modified no longer holds, so it goes from both the history and
    // the lookup. A leftover in lastModified would point at a number that is no longer there.
    if (auto last = state.lastModified.find(zoneName); last != state.lastModified.end()) {
        state.history.erase(last->second);
        state.lastModified.erase(last);
    }
    // Deletions stay in the history, so an old token still learns of them after the zone came back.
    state.history[++state.counter] = DatabaseEntry{zoneName, true, reason};
    // Only a reset of encrypted data leaves a mark. Any other reason clears an older one, so
    // zoneMissing reports the latest deletion.
    if (reason == cloud::ZoneDeletionReason::encryptedDataReset) {
        state.resetZones.insert(zoneName);
    } else {
        state.resetZones.erase(zoneName);
    }
}

void SimCloudStore::deleteZone(const std::string& accountName, const std::string& zoneName,
                               cloud::ZoneDeletionReason reason) {
    deleteZoneIn(account(accountName), zoneName, reason);
}

void SimCloudStore::expireTokens(const std::string& accountName, const std::string& zoneName) {
    Account& state = account(accountName);
    auto zone = state.zones.find(zoneName);
    if (zone == state.zones.end()) return;
    // The counter goes up together with validFrom. If only validFrom moved to the current counter,
    // a client with the newest token would still pass. With the counter at 1, both become 2: a
    // token at 1 is refused, while the next complete fetch hands out 2, which is accepted.
    zone->second.validFrom = ++zone->second.counter;
}

void SimCloudStore::setQuota(const std::string& accountName, std::int64_t bytes) { account(accountName).quota = bytes; }

// A count of 0 or less keeps the fault for good. Faults are tried in the order they were added.
void SimCloudStore::failSave(Predicate predicate, std::int64_t code, int count) {
    saveFaults_.push_back({std::move(predicate), code, count});
}

void SimCloudStore::failDelete(Predicate predicate, std::int64_t code, int count) {
    deleteFaults_.push_back({std::move(predicate), code, count});
}

void SimCloudStore::failZone(Predicate predicate, std::int64_t code, int count) {
    zoneFaults_.push_back({std::move(predicate), code, count});
}

// Looks the account up with find and not with account(), so asking about an unknown name creates
// nothing. The other const queries do the same.
std::vector<std::string> SimCloudStore::zoneNames(const std::string& accountName) const {
    std::vector<std::string> names;
    auto it = accounts_.find(accountName);
    if (it == accounts_.end()) return names;
    for (const auto& [name, zone] : it->second.zones) names.push_back(name);
    return names;
}

std::int64_t SimCloudStore::usedBytes(const std::string& accountName) const {
    auto it = accounts_.find(accountName);
    return it == accounts_.end() ? 0 : it->second.used;
}

std::size_t SimCloudStore::recordCount(const std::string& accountName, const std::string& zoneName) const {
    auto it = accounts_.find(accountName);
    if (it == accounts_.end()) return 0;
    auto zone = it->second.zones.find(zoneName);
    return zone == it->second.zones.end() ? 0 : zone->second.records.size();
}

// True when the newest change of this record is a deletion. A record that was saved again after
// its deletion, or never existed, gives false.
bool SimCloudStore::holdsDeletion(const std::string& accountName, const std::string& zoneName,
                                  const std::string& recordName) const {
    auto it = accounts_.find(accountName);
    if (it == accounts_.end()) return false;
    auto zone = it->second.zones.find(zoneName);
    if (zone == it->second.zones.end()) return false;
    auto last = zone->second.lastChange.find(recordName);
    if (last == zone->second.lastChange.end()) return false;
    auto entry = zone->second.history.find(last->second);
    return entry != zone->second.history.end() && entry->second.deleted;
}

// The two limits on the whole request come first, before anything is changed. After that each
// record stands alone: a refusal goes into the reply, and what was saved before it stays saved.
CloudReply SimCloudStore::modifyRecords(Account& state, const cloud::ModifyRecordsRequest& request) {
    if (request.saves.size() + request.deletes.size() > options_.maxRecordsPerRequest) {
        return failure(kLimitExceeded, "too many records in one request");
    }
    // The sum covers the saves only; deletes count towards the number of records but not the
    // bytes.
    std::int64_t requestBytes = 0;
    for (const auto& record : request.saves) requestBytes += storedSize(record);
    if (requestBytes > static_cast<std::int64_t>(options_.maxBytesPerRequest)) {
        return failure(kLimitExceeded, "request too large");
    }
    cloud::ModifyRecordsReply reply;
    reply.keepTransientFailuresPending = options_.keepTransientFailuresPending;
    for (const cloud::RecordValue& save : request.saves) {
        const std::string& name = save.recordID.recordName;
        auto zone = state.zones.find(save.recordID.zoneID.zoneName);
        if (zone == state.zones.end()) {
            reply.failedSaves.emplace_back(save, zoneMissing(state, save.recordID.zoneID.zoneName));
            continue;
        }
        const std::int64_t size = storedSize(save);
        // Checked before the fault, so a save refused for a missing zone or its size doesn't use
        // up a scripted failure.
        if (size > static_cast<std::int64_t>(options_.maxRecordBytes)) {
            reply.failedSaves.emplace_back(save, error(kLimitExceeded));
            continue;
        }
        // Comes before the tag check, so a scripted failure hits, and is counted, even where the
        // save would have been a conflict.
        if (auto code = faultFor(saveFaults_, name)) {
            reply.failedSaves.emplace_back(save, error(*code));
            continue;
        }
        auto existing = zone->second.records.find(name);
        std::optional<Date> created;
        std::int64_t oldBytes = 0;
        if (existing != zone->second.records.end()) {
            // The tags must be equal as optionals, so a save without a tag also conflicts with a
            // record that exists. This keeps a client from overwriting a copy it hasn't seen.
            if (save.changeTag != existing->second.value.changeTag) {
                ErrorValue changed = error(kServerRecordChanged);
                changed.serverRecord = existing->second.value;
                reply.failedSaves.emplace_back(save, std::move(changed));
                continue;
            }
            // A replacement keeps the original creation date, and its old size is set off against
            // the new one.
            created = existing->second.value.creationDate;
            oldBytes = existing->second.bytes;
        } else if (save.changeTag && options_.savedAfterDelete == SimCloudOptions::SavedAfterDelete::unknownItem) {
            // The save names a copy that is no longer there. Without a tag, or with the option set
            // to recreate, it goes on and is stored as a new record.
            reply.failedSaves.emplace_back(save, error(kUnknownItem));
            continue;
        }
        // Only the growth counts. With 135 of 145 bytes used, replacing a record of 27 bytes by
        // one of 37 gives exactly 145 and is allowed; one byte more is refused.
        if (state.used - oldBytes + size > state.quota) {
            reply.failedSaves.emplace_back(save, error(kQuotaExceeded));
            continue;
        }
        StoredRecord stored;
        stored.value = save;
        // The counter is shared by all accounts and zones and only goes up, so a tag is never
        // given out twice, not even to a record made again under an old name.
        stored.value.changeTag = "t" + std::to_string(++tagCounter_);
        stored.value.modificationDate = Date::now();
        // A new record has no earlier creation date and takes the modification date set just
        // above, so the two are equal.
        stored.value.creationDate = created.value_or(*stored.value.modificationDate);
        stored.bytes = size;
        state.used += size - oldBytes;
        // Has to come before recordChange, which looks the record up to write its change number
        // into it.
        zone->second.records.insert_or_assign(name, stored);
        recordChange(zone->second, name, save.recordType, false);
        noteZoneModified(state, zone->first);
        // The reply carries the stored copy and not the one sent, because the client needs the new
        // tag for its next save.
        reply.saved.push_back(zone->second.records.at(name).value);
    }
    // Runs after the saves, so a record named in both is stored first and then deleted.
    for (const cloud::RecordID& id : request.deletes) {
        auto zone = state.zones.find(id.zoneID.zoneName);
        if (zone == state.zones.end()) {
            reply.failedDeletes.emplace_back(id, zoneMissing(state, id.zoneID.zoneName));
            continue;
        }
        if (auto code = faultFor(deleteFaults_, id.recordName)) {
            reply.failedDeletes.emplace_back(id, error(*code));
            continue;
        }
        auto existing = zone->second.records.find(id.recordName);
        if (existing == zone->second.records.end()) {
            reply.failedDeletes.emplace_back(id, error(kUnknownItem));
            continue;
        }
        // Copied, because the erase below destroys the record, while the history entry still needs
        // its type to tell clients what was deleted.
        const std::string type = existing->second.value.recordType;
        state.used -= existing->second.bytes;
        zone->second.records.erase(existing);
        recordChange(zone->second, id.recordName, type, true);
        noteZoneModified(state, zone->first);
        reply.deleted.push_back(id);
    }
    return CloudReply{std::move(reply), std::nullopt};
}

// Zone changes come in one reply without batches, so its token always stands at the account's
// current counter.
CloudReply SimCloudStore::databaseChanges(Account& state, const cloud::DatabaseChangesRequest& request) {
    cloud::DatabaseChangesReply reply;
    std::int64_t since = 0;
    if (request.token) {
        auto n = request.token->size() > 1 && request.token->front() == 'd'
                     ? number(std::string_view(*request.token).substr(1))
                     : std::nullopt;
        // A number above the counter can't have come from this account's history, so it is treated
        // like an expired token.
        if (!n || *n > state.counter) return failure(kChangeTokenExpired, "unknown database token");
        since = *n;
    }
    // A client without a token knows no zones yet, so it gets the zones that exist and no
    // deletions.
    if (!request.token) {
        for (const auto& [name, zone] : state.zones) reply.modifiedZones.push_back({name, CKCurrentUserDefaultName});
    } else {
        // Starts with the first entry after the token, so what the client has seen isn't sent
        // again. A zone deleted and made again since then shows up in both lists.
        for (auto it = state.history.upper_bound(since); it != state.history.end(); ++it) {
            const cloud::ZoneID zone{it->second.zoneName, CKCurrentUserDefaultName};
            if (it->second.deleted) {
                reply.deletedZones.emplace_back(zone, it->second.reason);
            } else if (state.zones.contains(it->second.zoneName)) {
                reply.modifiedZones.push_back(zone);
            }
        }
    }
    reply.token = "d" + std::to_string(state.counter);
    return CloudReply{std::move(reply), std::nullopt};
}

CloudReply SimCloudStore::zoneChanges(Account& state, const cloud::ZoneChangesRequest& request) {
    auto found = state.zones.find(request.zoneID.zoneName);
    if (found == state.zones.end()) {
        CloudReply reply;
        reply.error = zoneMissing(state, request.zoneID.zoneName);
        return reply;
    }
    Zone& zone = found->second;
    std::int64_t since = 0;
    if (request.token) {
        auto parsed = parseZoneToken(*request.token);
        // Refuses a token that can't be read, belongs to another epoch of the zone, was expired by
        // expireTokens, or lies beyond the newest change. The client then has to fetch from
        // scratch.
        if (!parsed || parsed->first != zone.epoch || parsed->second < zone.validFrom ||
            parsed->second > zone.counter) {
            return failure(kChangeTokenExpired);
        }
        since = parsed->second;
    }
    // The caller can make a batch smaller than the store's limit but not larger. Zero or a
    // negative number means no wish of its own.
    const std::int64_t limit = request.maxRecords > 0 ? std::min(request.maxRecords, options_.maxRecordsPerFetchBatch)
                                                      : options_.maxRecordsPerFetchBatch;
    cloud::ZoneChangesReply reply;
    std::int64_t last = since;
    std::int64_t taken = 0;
    auto it = zone.history.upper_bound(since);
    for (; it != zone.history.end() && taken < limit; ++it) {
        // Moves on for skipped deletions too, so a token made from it doesn't lead over them
        // again.
        last = it->first;
        if (it->second.deleted) {
            // Without a token there is nothing to delete.
            if (request.token) {
                reply.deleted.emplace_back(cloud::RecordID{it->second.recordName, request.zoneID},
                                           it->second.recordType);
                ++taken;
            }
            // A skipped deletion doesn't count towards the limit, so a fetch from scratch can pass
            // many of them and still fill its batch.
            continue;
        }
        // at() relies on the history holding one entry per name: a newest entry that isn't a
        // deletion means the record is still in the zone. The value sent is the current one,
        // however many saves led to it.
        reply.modified.push_back(zone.records.at(it->second.recordName).value);
        ++taken;
    }
    reply.moreComing = it != zone.history.end();
    // While more is to come, the token stands at the last entry passed, where the next batch picks
    // up. At the end it takes the counter, which can be higher than the last entry: after
    // expireTokens, a token at that entry would be below validFrom and refused.
    reply.token = zoneToken(zone.epoch, reply.moreComing ? last : zone.counter);
    return CloudReply{std::move(reply), std::nullopt};
}

// Hands the visitor, piece by piece, the names, types, tags, payloads and counters the store
// holds, so a caller can search them for bytes that should or shouldn't be there.
void SimCloudStore::forEachStoredBytes(const std::function<void(std::span<const std::uint8_t>)>& visit) const {
    // Many of the strings passed in are temporaries that end with the call, so a visitor has to
    // copy what it wants to keep.
    const auto text = [&](const std::string& value) {
        visit(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    };
    const auto record = [&](const cloud::RecordValue& value) {
        text(value.recordType);
        text(value.recordID.recordName);
        text(value.recordID.zoneID.zoneName);
        text(value.recordID.zoneID.ownerName);
        if (value.changeTag) text(*value.changeTag);
        for (const auto& [key, box] : value.sealedValues) {
            text(key);
            // The payload goes to the visitor as the raw bytes the client sent, with nothing
            // converted.
            visit(box);
        }
    };
    text(std::to_string(tagCounter_));
    for (const auto& [name, state] : accounts_) {
        text(name);
        text(std::to_string(state.quota) + " " + std::to_string(state.used) + " " + std::to_string(state.counter));
        // Epochs and the account's history also hold the names of zones that were deleted, so
        // those are still visited.
        for (const auto& [zoneName, epoch] : state.nextEpoch) text(zoneName + " " + std::to_string(epoch));
        for (const auto& [n, entry] : state.history) text(std::to_string(n) + " " + entry.zoneName);
        for (const auto& zoneName : state.resetZones) text(zoneName);
        for (const auto& [zoneName, zone] : state.zones) {
            text(zoneName);
            text(zoneToken(zone.epoch, zone.counter) + " " + std::to_string(zone.validFrom));
            for (const auto& [recordName, stored] : zone.records) record(stored.value);
            // Includes deletions, so the name and type of a deleted record still come up here
            // although its payload is gone.
            for (const auto& [n, entry] : zone.history)
                text(std::to_string(n) + " " + entry.recordName + " " + entry.recordType);
        }
    }
}

}  // namespace quillet::sim
