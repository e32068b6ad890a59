/*
 * File operations that aim to leave either the old state or the new one. atomicWrite fills a
 * temporary file beside the target and renames it into place; the temporary name carries the
 * writer's process id, which removeAbandonedTemporaryFiles later uses to tell leftovers from
 * writes in progress. setAsideFile moves a file together with its companions and moves them back
 * when one fails. Most failures travel as error codes taken from errno, while setAsideFile throws.
 */
#include "platform/system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>

#include "platform/system/system_backend.h"

namespace quillet {

namespace {

// The freedesktop attribute Linux backup tools honour: "false" keeps the file out of backups,
// "true" or no attribute lets it in.
constexpr const char* kBackupAttribute = "user.xdg.robots.backup";
constexpr std::string_view kNotBackedUp = "false";

// Call it straight after the failing call, before another one can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// write may accept only part of the data, so the loop moves on by what was taken. A call
// interrupted by a signal is simply repeated.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::string_view kTemporaryMarker = ".tmp-";

// Each thread seeds its own generator, so no lock is needed.
std::string uniqueSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(::getpid()) + "." + std::to_string(rng());
}

// The writer's process id in a temporary name's "<pid>.<number>" tail; none when it is not one.
std::optional<pid_t> temporaryFileWriter(std::string_view tail) {
    const auto dot = tail.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == tail.size()) return std::nullopt;
    for (char c : tail.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    pid_t pid = 0;
    auto [end, error] = std::from_chars(tail.data(), tail.data() + dot, pid);
    // The number must fill everything before the dot: "4242.987" gives 4242, while "12x.9" stops
    // at the x and gives none.
    if (error != std::errc() || end != tail.data() + dot || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only tests the id. A failure other than ESRCH, such as EPERM for
// another user's process, still means the process exists.
bool processIsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The link itself is examined, not its target, so a dangling symbolic link also counts as taking
// the name.
bool pathExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::filesystem::path withSuffix(const std::filesystem::path& path, const std::string& suffix) {
    return std::filesystem::path(path.string() + suffix);
}

// A rename that fails rather than replace a file another process made under the free name
// meanwhile; a plain rename where the file system cannot promise that.
void renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) {
        throw std::filesystem::filesystem_error("rename", from, to, lastError());
    }
    std::filesystem::rename(from, to);
}

}  // namespace

std::error_code atomicWrite(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, mode_t mode) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    const std::filesystem::path temp = path.string() + std::string(kTemporaryMarker) + uniqueSuffix();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return lastError();
    std::error_code result;
    // fchmod is needed because open lets the umask remove bits from mode. fsync comes before the
    // rename, so the new name does not reach the disk ahead of its contents. The chain stops at
    // the first failure, which leaves that step's errno for lastError().
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
        result = lastError();
    }
    // The descriptor is closed in either case, but an earlier error is the one reported.
    if (::close(fd) != 0 && !result) result = lastError();
    if (!result && ::rename(temp.c_str(), path.c_str()) != 0) result = lastError();
    if (result) {
        ::unlink(temp.c_str());
        return result;
    }
    // The rename is durable only once the folder is synced.
    const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // By now the new contents are in place, so failing to open or sync the folder does not turn
    // the result into an error.
    int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::error_code atomicWrite(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    return atomicWrite(path, std::vector<std::uint8_t>(text.begin(), text.end()), mode);
}

void removeAbandonedTemporaryFiles(const std::filesystem::path& path, bool noOtherWriter) {
    const std::string prefix = path.filename().string() + std::string(kTemporaryMarker);
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    // Paths are collected first and unlinked after the scan, so the folder does not change under
    // the iterator.
    std::vector<std::filesystem::path> abandoned;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const auto writer = temporaryFileWriter(std::string_view(name).substr(prefix.size()));
        if (!writer) continue;  // not a name atomicWrite makes
        // A file of this process may belong to a write on another thread, so it stays unless the
        // caller vouches that there is no other writer. That promise also clears leftovers whose
        // process id has since been reused by a running program.
        if (!noOtherWriter && (*writer == ::getpid() || processIsRunning(*writer))) continue;
        abandoned.push_back(it->path());
    }
    for (const auto& file : abandoned) ::unlink(file.c_str());
}

SetAsideResult setAsideFile(const SetAsideRequest& request) {
    const SetAsideRequest::FileMover move = request.move ? request.move : &renameWithoutReplacing;
    std::optional<std::filesystem::path> candidate;
    // The loop ends only with a free name or with none from the callback, so candidate() must
    // eventually return one of the two.
    for (int attempt = 0;; ++attempt) {
        candidate = request.candidate(attempt);
        if (!candidate) {
            throw std::filesystem::filesystem_error("no free name to set the file aside", request.file,
                                                    std::make_error_code(std::errc::file_exists));
        }
        bool free = !pathExists(*candidate);
        // One attempt has to suit the whole group: with the suffix "-x", a free "a.old" is still
        // refused when "a.old-x" exists.
        for (const std::string& suffix : request.companionSuffixes) {
            free = free && !pathExists(withSuffix(*candidate, suffix));
        }
        if (free) break;
    }

    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
    for (const std::string& suffix : request.companionSuffixes) {
        if (pathExists(withSuffix(request.file, suffix))) {
            moves.emplace_back(withSuffix(request.file, suffix), withSuffix(*candidate, suffix));
        }
    }
    // The main file goes last, so it has not left its place when a companion fails to move. Files
    // that do not exist are skipped, and moved may therefore end up empty.
    if (pathExists(request.file)) moves.emplace_back(request.file, *candidate);

    SetAsideResult result{*candidate, {}};
    for (const auto& [from, to] : moves) {
        try {
            move(from, to);
        } catch (const std::exception& error) {
            if (request.moveFailed) request.moveFailed(from, error);
            // Completed moves are undone newest first. A failed undo is reported and the rest are
            // still tried; afterwards the caller gets the original error.
            for (auto it = result.moved.rbegin(); it != result.moved.rend(); ++it) {
                try {
                    move(it->second, it->first);
                } catch (const std::exception& undo) {
                    if (request.undoFailed) request.undoFailed(it->second, undo);
                }
            }
            throw;
        }
        // Recorded only after the move succeeded, so the undo touches nothing that stayed put.
        result.moved.emplace_back(from, to);
    }
    return result;
}

std::error_code createDirectories(const std::filesystem::path& path, mode_t mode) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {};
    // Parents are made first, by recursion; the comparison ends it at the root, which is its own
    // parent.
    if (path.has_parent_path() && path.parent_path() != path) {
        if (auto parent = createDirectories(path.parent_path(), mode)) return parent;
    }
    // EEXIST is accepted because another process may create the folder after the check above. The
    // test that follows then rejects a plain file of that name.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return lastError();
    if (!std::filesystem::is_directory(path, ec)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::error_code* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = lastError();
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = lastError();
            ::close(fd);
            // What was read so far is dropped, so a caller gets the whole file or none. An empty
            // file gives an empty vector, not none.
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (error) error->clear();
    return out;
}

void setExcludedFromBackup(const std::filesystem::path& path, bool excluded) {
    if (excluded) {
        ::setxattr(path.c_str(), kBackupAttribute, kNotBackedUp.data(), kNotBackedUp.size(), 0);
    } else {
        ::removexattr(path.c_str(), kBackupAttribute);
    }
}

bool isExcludedFromBackup(const std::filesystem::path& path) {
    // Eight bytes are enough for "false". A longer value makes getxattr fail and so reads as not
    // excluded, as a missing attribute does.
    char value[8];
    const ssize_t length = ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value);
    return length > 0 && std::string_view(value, static_cast<std::size_t>(length)) == kNotBackedUp;
}

std::optional<std::uint64_t> volumeAvailableCapacity(const std::filesystem::path& path) {
    return SystemBackend::installed()->volumeAvailableCapacity(path);
}

}  // namespace quillet
