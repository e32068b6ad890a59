// SyncStuckMonitor: how many pump requests in a row found the sync paused for the same reason,
// and since when; it decides when the user is told, once the pause has lasted three requests
// and a day, and again a week after the last notice at the earliest (across reasons too).
// Stored as JSON in sync_kv under "sync.stuckMonitor"; dates as seconds since 2001.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "sync/sync_pause_reason.h"

namespace quillet {

struct SyncStuckMonitor {
    std::optional<std::string> reason;
    std::optional<Date> firstSeen;
    std::int64_t consecutiveCycles = 0;
    std::optional<Date> lastNotified;

    static constexpr const char* kKey = "sync.stuckMonitor";
    static constexpr std::int64_t kObservationsBeforeNotice = 3;
    static constexpr double kMinimumPauseSeconds = 86'400;
    static constexpr double kNoticeSpacingSeconds = 604'800;
    // One notice at a time in the centre: a newer one replaces it.
    static constexpr const char* kNotificationIdentifier = "app.quillet.Quillet.sync.stuck";

    // One observation of the current reason id (none: not paused); true when a notice is due.
    bool observe(const std::optional<std::string>& observed, Date now);

    // Optional fields left out when absent.
    Bytes encoded() const;
    // None for anything but an object whose "consecutiveCycles" is an integer.
    static std::optional<SyncStuckMonitor> decode(const Bytes& bytes);

    // The reason's short id: every error is "error" whatever its text.
    static std::string reasonID(const SyncPauseReason& reason);
    static std::string noticeTitle();
    static std::string noticeBody(const SyncPauseReason& reason);

    friend bool operator==(const SyncStuckMonitor&, const SyncStuckMonitor&) = default;
};

}  // namespace quillet
