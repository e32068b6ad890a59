// When the last sync cycle finished, kept in the sync's key-value table as the shortest
// decimal text that reads back to the same double, in seconds since 1970.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"

namespace quillet {

class Database;

namespace LastSyncDate {

inline constexpr std::string_view kKey = "sync.lastSyncDate";

std::string format(Date date);
// None unless the whole text is one finite decimal number.
std::optional<Date> parse(std::string_view text);

// Inside the caller's write transaction.
void write(Database& db, Date date);
// Inside the caller's read transaction; none when absent or not a number. Throws what the
// read throws.
std::optional<Date> read(Database& db);

}  // namespace LastSyncDate
}  // namespace quillet
