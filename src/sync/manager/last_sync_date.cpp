/*
 * Keeps one date as text under a single key, going through SyncChangeTracker for both directions.
 * Writing formats the date and stores the characters as bytes; reading hands the stored bytes to
 * the parser, so a missing value and unparsable text both come out as none.
 */
#include "sync/manager/last_sync_date.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/bytes.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet::LastSyncDate {

std::string format(Date date) {
    // Long enough for any double in its shortest form.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, date.timeIntervalSince1970);
    // to_chars adds no terminating zero, so the string is cut at the end pointer it returned.
    return std::string(buffer, result.ptr);
}

std::optional<Date> parse(std::string_view text) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, seconds, std::chars_format::general);
    // The number must use up the whole text: "12abc" stops after 12 and fails the end check,
    // "1e400" sets the range error, and "nan" parses without error but is not finite.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(seconds)) return std::nullopt;
    return Date{seconds};
}

void write(Database& db, Date date) {
    const std::string text = format(date);
    SyncChangeTracker::writeValue(db, kKey, Bytes(text.begin(), text.end()));
}

std::optional<Date> read(Database& db) {
    const std::optional<Bytes> bytes = SyncChangeTracker::readValue(db, kKey);
    if (!bytes) return std::nullopt;
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace quillet::LastSyncDate
