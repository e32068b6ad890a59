// What the settings read of the sync manager: the status snapshot, the machines that announced a
// key this machine lacks, and one summary per machine that contributed to the history. Plain
// values, so that the settings panes never include the manager. Device names come from other
// machines as they announced them: escape them wherever they reach formatted text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "sync/sync_pause_reason.h"

namespace quillet {

// Another machine announced the key `keyID`, which has not reached this machine yet.
struct CloudSyncAwaitingDevice {
    std::string keyID;
    std::optional<std::string> deviceName;
    // When the announcement was fetched and set aside.
    Date waitingSince;

    const std::string& id() const { return keyID; }
    friend bool operator==(const CloudSyncAwaitingDevice&, const CloudSyncAwaitingDevice&) = default;
};

struct CloudSyncStatus {
    SyncState state;
    // Typing-history rows only, whatever their age; key announcements count nowhere.
    std::int64_t dirtyCount = 0;
    std::int64_t pendingMissingKey = 0;
    std::int64_t pendingNewerFormat = 0;
    std::int64_t unsyncable = 0;
    // Fetched records that failed to open.
    std::int64_t pendingDamaged = 0;
    std::vector<CloudSyncAwaitingDevice> devicesAwaitingKeys;
    // Some machine has waited longer than the missing-key grace period.
    bool keyDeliveryLikelyBroken = false;
    std::optional<Date> lastSyncDate;
    std::int64_t cloudRecordCount = 0;
    std::int64_t cloudByteCount = 0;
    // Records missing from the cloud that the last full refetch kept, because too many
    // disappeared at once.
    std::optional<std::int64_t> unappliedDeletionCount;

    friend bool operator==(const CloudSyncStatus&, const CloudSyncStatus&) = default;
};

struct CloudSyncDeviceSummary {
    std::string deviceID;
    // "Another Mac" for another machine without a known name.
    std::string deviceName;
    std::optional<std::string> deviceModel;
    // Typing-history rows that came from this machine.
    std::int64_t recordCount = 0;
    // Records set aside until this machine's key arrives.
    std::int64_t waitingForKeyCount = 0;
    // None for this machine.
    std::optional<Date> lastSeenAt;
    bool isThisMac = false;

    const std::string& id() const { return deviceID; }
    friend bool operator==(const CloudSyncDeviceSummary&, const CloudSyncDeviceSummary&) = default;
};

}  // namespace quillet
