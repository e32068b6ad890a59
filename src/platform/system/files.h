// File helpers every store of the program uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quillet {

// Replaces `path` with `bytes` so that a crash leaves either the old or the new file:
// a temporary file beside it is written, fsynced and renamed over it, then the folder is
// fsynced. The file gets `mode`. Returns the error instead of throwing.
std::error_code atomicWrite(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                            mode_t mode = 0600);
std::error_code atomicWrite(const std::filesystem::path& path, const std::string& text, mode_t mode = 0600);

// Removes the temporary files that atomicWrite(path, …) leaves beside `path` when its process
// dies in the middle of a write; they would otherwise stay for ever. Without `noOtherWriter`
// only those of processes that no longer run go; with it (the caller holds a lock that every
// writer of the file takes) all of them. Best effort: a file that cannot go stays.
void removeAbandonedTemporaryFiles(const std::filesystem::path& path, bool noOtherWriter = false);

// Moves an unreadable file out of the way, with its companions (the file's name followed by a
// suffix, such as a database's "-wal" and "-shm"), so that nothing new is written over them.
struct SetAsideRequest {
    using FileMover = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

    std::filesystem::path file;
    std::vector<std::string> companionSuffixes;
    // The new name to try at attempt 0, 1, 2, …; none: no name is left. A name is free when
    // neither it nor any of its companion names exists, so that no move replaces a file.
    std::function<std::optional<std::filesystem::path>(int attempt)> candidate;
    // Throws what fails; a rename by default.
    FileMover move;
    // Told about a move that failed, before the files already moved go back, and about each of
    // those that cannot go back.
    std::function<void(const std::filesystem::path& from, const std::exception& error)> moveFailed;
    std::function<void(const std::filesystem::path& from, const std::exception& error)> undoFailed;
};

struct SetAsideResult {
    std::filesystem::path location;                                              // the file's new path
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;  // in the order moved
};

// Moves the companions that exist, then the file when it exists, each to the free name's path
// followed by its suffix. Companions go first: a process that dies half-way leaves the file
// with no companion beside it rather than a companion that a new file of the old name would
// take for its own. When a move fails the files already moved go back (best effort) and the
// error is thrown; std::filesystem::filesystem_error (file_exists) when no name is free.
// Nothing is ever deleted.
SetAsideResult setAsideFile(const SetAsideRequest& request);

// Creates the folder and its parents; the folder itself gets `mode` when created.
std::error_code createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// The whole file, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::error_code* error = nullptr);

// Marks a file as one the backup should skip (the freedesktop attribute user.xdg.robots.backup
// set to "false"; best effort: some file systems keep no user attributes).
void setExcludedFromBackup(const std::filesystem::path& path, bool excluded);
bool isExcludedFromBackup(const std::filesystem::path& path);

// Free bytes on the volume that holds `path`.
std::optional<std::uint64_t> volumeAvailableCapacity(const std::filesystem::path& path);

}  // namespace quillet
