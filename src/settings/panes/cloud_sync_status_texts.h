// The sentences of the Labs pane's sync group, made from the sync manager's status snapshot and
// device summaries: the status sentence of the status row, one line per device and the line on
// the space used in the cloud. Counts use the current locale's decimal format (1,234), dates are
// relative to `now` ("2 minutes ago"), byte counts are in decimal units ("1.2 MB"). Device
// names come from other machines: in the status sentence, which is read as inline Markdown,
// each is escaped so it shows exactly as written; the device lines are verbatim text and carry
// them as they are. Pure functions of their input; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "sync/cloud_sync_status.h"

namespace quillet {

struct CloudSyncStatusTexts {
    CloudSyncStatusTexts() = delete;

    // N: the count in the current locale's decimal style, plain digits when that gives nothing.
    static std::string count(std::int64_t n);
    // R: "5 minutes ago", "in 3 minutes": the largest unit of which one whole unit lies between
    // the two dates, truncated.
    static std::string relative(Date date, Date now);
    // The file-style byte count in decimal units: "N bytes" below 1,000, then KB without
    // decimals, MB with one, GB and above with two, trailing zeros dropped.
    static std::string byteCount(std::int64_t bytes);

    static std::string statusText(const std::optional<CloudSyncStatus>& status, Date now);
    static std::string awaitingKeysText(const CloudSyncStatus& status);
    static std::string lastCheckedText(Date date, Date now);
    static std::string deviceRowText(const CloudSyncDeviceSummary& device, Date now);
    static std::optional<std::string> cloudUsageText(const std::optional<CloudSyncStatus>& status);
};

}  // namespace quillet
