/*
 * Makes at most one keyed copy of the live database per calendar day, and deletes copies by age or
 * all at once. A copy is built under a partial name next to the database and renamed when
 * complete, so the presence of the day's final name is what tells later calls that the work is
 * done. The sync's entry point fetches the passphrase and passes it on to the copying routine.
 * Failures during the size check or the copy are logged and turned into an empty result, while the
 * deleting routines ignore errors.
 */
#include "sync/manager/pre_sync_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "storage/database_manager.h"
#include "storage/sqlite/database.h"
#include "storage/sqlite/database_queue.h"

namespace quillet::PreSyncBackup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".db";
// A copy under way; it takes the day's name only once the copy has succeeded.
constexpr std::string_view kPartialExtension = ".db.partial";

// Holds the replaceable size reader in a function-local static, built on first use. The default
// reader uses the throwing form of file_size, so an unreadable file reaches the caller as an
// exception rather than as an empty size.
Installed<FileSizeReader>& fileSizeReader() {
    static Installed<FileSizeReader> installed(
        std::make_shared<FileSizeReader>([](const fs::path& path) -> std::optional<std::int64_t> {
            return static_cast<std::int64_t>(fs::file_size(path));
        }));
    return installed;
}

void logFailure(std::string_view description) {
    Log::log(LogLevel::error, [&] { return "Sync: could not write the pre-sync backup: " + std::string(description); });
}

// substr clamps the length, so a text shorter than the prefix just compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length check has to come first: for a shorter text the unsigned subtraction would wrap
    // and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Copies left by a run that stopped mid-copy are never anyone's backup.
void removePartials(const fs::path& folder) {
    std::error_code ec;
    // Paths are collected first and removed after the walk, because it is unspecified whether a
    // directory iterator notices entries deleted while it runs.
    std::vector<fs::path> partials;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (startsWith(name, kFilePrefix) && endsWith(name, kPartialExtension)) partials.push_back(it->path());
    }
    for (const fs::path& partial : partials) fs::remove(partial, ec);
}

// The copy is the user's typing history: made 0600 before SQLite opens it.
void createPrivateFile(const fs::path& path) {
    // The 0600 mode takes effect only when open creates the file, which is why old partials are
    // removed beforehand. O_NOFOLLOW makes the call fail if the name is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw fs::filesystem_error("could not create the backup file", path,
                                   std::error_code(errno, std::generic_category()));
    ::close(fd);
}

}  // namespace

std::shared_ptr<FileSizeReader> installFileSizeReader(std::shared_ptr<FileSizeReader> reader) {
    return fileSizeReader().install(std::move(reader));
}

std::optional<fs::path> write(DatabaseQueue& source, const std::string& databasePath,
                              const std::optional<Bytes>& passphrase) {
    const fs::path database(databasePath);
    const fs::path folder = database.parent_path();
    std::optional<std::int64_t> size;
    try {
        // The reader may throw; that ends the attempt with a log line before any file is created.
        size = (*fileSizeReader().get())(database);
    } catch (const std::exception& error) {
        logFailure(error.what());
        return std::nullopt;
    }
    // An unknown size does not block the copy. The limit itself still passes: 2147483648 bytes is
    // copied, 2147483649 is skipped.
    if (size && *size > kSizeLimit) {
        Log::log(LogLevel::info, [&] {
            return "Sync: skipping the pre-sync backup, the database is " + std::to_string(*size) + " bytes";
        });
        return std::nullopt;
    }

    const std::string day = SharedDateFormatters::dayKey().string(Date::now());
    const fs::path backup = folder / (std::string(kFilePrefix) + day + std::string(kExtension));
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link under the day's name counts as
    // taken. An existing backup is returned as it is, without being refreshed or checked.
    if (fs::exists(fs::symlink_status(backup, ec))) return backup;

    removePartials(folder);
    const fs::path partial = folder / (std::string(kFilePrefix) + day + std::string(kPartialExtension));
    try {
        createPrivateFile(partial);
        // Runs outside a transaction, on the live connection the queue hands over.
        source.writeWithoutTransaction([&](Database& live) {
            // Closed at the end of the scope, so no companion file stays behind.
            Database copy(partial.string());
            // The key has to be set before the copy's connection touches any page, so this comes
            // before the backup call.
            if (passphrase) {
                copy.usePassphrase(
                    std::string_view(reinterpret_cast<const char*>(passphrase->data()), passphrase->size()));
            }
            live.backup(copy);
        });
        // Reached only after the copy's connection has closed. Both names are in the same folder,
        // so the rename swaps the finished file into place in one step.
        fs::rename(partial, backup);
    } catch (const std::exception& error) {
        // With the partial gone and the day's name still free, a later call on the same day tries
        // again.
        fs::remove(partial, ec);
        logFailure(error.what());
        return std::nullopt;
    }
    Log::log(LogLevel::info, [&] { return "Sync: wrote a pre-sync backup to " + backup.filename().string(); });
    return backup;
}

void removeAll(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> backups;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Both suffixes must be tested, since ".db.partial" does not end in ".db".
        if (startsWith(name, kFilePrefix) && (endsWith(name, kExtension) || endsWith(name, kPartialExtension))) {
            backups.push_back(it->path());
        }
    }
    for (const fs::path& backup : backups) fs::remove(backup, ec);
}

void prune(const fs::path& folder, Date now) {
    std::error_code ec;
    std::vector<fs::path> expired;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // For "x.db.partial" the extension is ".partial", so partial copies are skipped here; the
        // next write that gets as far as copying clears them.
        if (!startsWith(path.filename().string(), kFilePrefix) || path.extension() != kExtension) continue;
        std::error_code timeError;
        const fs::file_time_type modified = fs::last_write_time(path, timeError);
        // A file whose time cannot be read is kept.
        if (timeError) continue;
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before it is compared with a Date.
        const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
        const Date modifiedAt{std::chrono::duration<double>(sinceEpoch).count()};
        // Strictly greater: a backup aged exactly 2592000 seconds stays, one second more and it
        // goes.
        if (now.timeIntervalSince(modifiedAt) > kRetentionSeconds) expired.push_back(path);
    }
    for (const fs::path& path : expired) fs::remove(path, ec);
}

void writeFor(const DatabaseManager& database) {
    if (!database.databasePath()) return;
    std::string passphrase;
    // Loading the key may throw; in that case the request ends before anything is written or
    // logged.
    try {
        const auto keychain = database.keychain();
        passphrase = keychain ? DatabaseManager::loadOrCreateEncryptionKey(*keychain)
                              : DatabaseManager::loadOrCreateEncryptionKey();
    } catch (const std::exception&) {
        return;
    }
    write(database.databaseQueue(), *database.databasePath(), Bytes(passphrase.begin(), passphrase.end()));
}

}  // namespace quillet::PreSyncBackup
