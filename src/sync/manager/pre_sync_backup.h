// The dated copy of the live encrypted database that the sync makes before it rewrites the
// typing history in bulk, at most one a day, and the pruning of copies past their retention.
// Neither routine throws; both report only through the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "foundation/date.h"

namespace quillet {

class DatabaseManager;
class DatabaseQueue;

namespace PreSyncBackup {

inline constexpr std::string_view kFilePrefix = "quillet-pre-sync-";
// A database above this many bytes is never copied.
inline constexpr std::int64_t kSizeLimit = 2147483648;
// Seconds a backup is kept after its last modification.
inline constexpr double kRetentionSeconds = 2592000;

// The size the file system gives for a file, none when it gives none; throws
// std::filesystem::filesystem_error when the attributes cannot be read. Installed, so that
// tests reach the limit without a 2 GiB file.
using FileSizeReader = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
std::shared_ptr<FileSizeReader> installFileSizeReader(std::shared_ptr<FileSizeReader> reader);

// Copies the live database behind `source` to the day's backup beside `databasePath`, keyed
// with `passphrase`. Returns the day's backup, new or already there; none when skipped or
// failed. Runs the copy through the queue, on its thread.
std::optional<std::filesystem::path> write(DatabaseQueue& source, const std::string& databasePath,
                                           const std::optional<Bytes>& passphrase);

// Deletes the backups in `folder` whose last modification is more than the retention before
// `now`; every error is swallowed.
void prune(const std::filesystem::path& folder, Date now);

// Deletes every backup in `folder`, finished or partial: with the whole typing history deleted,
// no full copy of it stays. Every error is swallowed.
void removeAll(const std::filesystem::path& folder);

// How the sync asks for a backup: nothing without a database file or when its passphrase
// cannot be read from the machine's secret store.
void writeFor(const DatabaseManager& database);

}  // namespace PreSyncBackup
}  // namespace quillet
