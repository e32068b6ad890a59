/*
 * Buffers log lines and appends them to a per-process file from a serial queue. write copies a
 * line on the caller's thread and enqueues it; appendOnQueue opens the file when needed, adds to
 * the buffer and flushes at the size threshold or when the timer fires. The file state has no
 * lock: it is touched on the queue, or by the destructor once the queue is gone. A failed open or
 * write leaves the tee closed, and the next line tries again.
 */
#include "diagnostics/logging/log_file_tee.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/log.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "foundation/text/text_normalization.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/system_log.h"

namespace quillet {

namespace {

// fileName writes this prefix and pruneOldLogs matches it; if the two differed, old files would
// pile up.
constexpr const char* kFilePrefix = "Quillet-";

int localSecondsFromGMT(Date date) {
    const auto t = static_cast<std::time_t>(date.timeIntervalSince1970);
    std::tm tm{};
    // Without a usable local time the file name falls back to UTC.
    if (!::localtime_r(&t, &tm)) return 0;
    return static_cast<int>(tm.tm_gmtoff);
}

// The failure goes straight to the system log: through Log::log it could loop back here.
void reportFailure(const char* what, const std::string& description) {
    const Logger& logger = Log::logger();
    if (logger.isEnabled(OSLogType::error)) logger.log(OSLogType::error, std::string(what) + description);
}

std::optional<double> modificationTime(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

LogFileTee& LogFileTee::shared() {
    // Never destroyed: lines may still arrive while the process exits.
    static LogFileTee* tee = new LogFileTee(Options{
        [] { return logDirectory(DiagnosticsSettings::logDirectoryOverride()); },
        [] { return Log::fileTeeEnabled(); },
        localSecondsFromGMT,
    });
    return *tee;
}

LogFileTee::LogFileTee(Options options, std::string queueLabel)
    : options_(std::move(options)), queue_(std::make_unique<SerialExecutor>(std::move(queueLabel))) {}

LogFileTee::~LogFileTee() {
    // Stop the queue first: a job running now finishes, the rest are dropped.
    queue_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void LogFileTee::write(std::string_view message) {
    // Before the program's runtime exists or after it stopped (static destruction) there is no
    // queue to write with; the system log still takes the line.
    if (!Runtime::installed()) return;
    // Asked on the caller's thread, so a line logged while the file is off never becomes a job.
    if (!options_.enabled()) return;
    // The view may die as soon as the caller goes on, so the job owns a copy with its line feed
    // already added.
    std::string bytes;
    bytes.reserve(message.size() + 1);
    bytes.append(message).push_back('\n');
    queue_->enqueue([this, bytes = std::move(bytes)]() mutable { appendOnQueue(std::move(bytes)); });
}

void LogFileTee::close() {
    // Lines enqueued earlier run first on the serial queue, so they are in the buffer when
    // closeOnQueue flushes it.
    queue_->sync([this] { closeOnQueue(); });
}

std::optional<std::filesystem::path> LogFileTee::currentFilePath() {
    return queue_->sync([this] { return filePath_; });
}

const std::filesystem::path& LogFileTee::resolvedDirectory() {
    // Remembered for the life of the tee, even across close: a directory preference changed later
    // has no effect on this instance.
    if (!resolvedDirectory_) resolvedDirectory_ = options_.directory();
    return *resolvedDirectory_;
}

void LogFileTee::appendOnQueue(std::string bytes) {
    // A line whose file can't be opened is dropped before it reaches the buffer, so failures don't
    // make memory grow.
    if (!open(resolvedDirectory())) return;
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushThreshold) flush();
    // Also runs after a threshold flush; the timer then writes whatever came later or finds the
    // buffer empty.
    scheduleFlush();
}

bool LogFileTee::open(const std::filesystem::path& directory) {
    if (directoryURL_ == directory && fd_ >= 0) return true;

    // Leftover bytes belong to the old file, so they go out before its descriptor is closed. flush
    // may close it itself on an error, hence the check that follows.
    flush();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Forgetting the old file before the steps that can fail makes an early return leave the tee
    // plainly closed.
    directoryURL_.reset();
    filePath_.reset();

    if (std::error_code ec = createDirectories(directory, 0700)) {
        reportFailure("Failed to open log file tee: ", ec.message());
        return false;
    }
    const Date date = Date::now();
    pruneOldLogs(directory, date);

    const std::filesystem::path path = directory / fileName(date, options_.secondsFromGMT(date), ::getpid());
    // Appending: a name reused within the same second continues the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportFailure("Failed to open log file tee: ", std::strerror(errno));
        return false;
    }
    fd_ = fd;
    directoryURL_ = directory;
    filePath_ = path;
    return true;
}

void LogFileTee::flush() {
    if (buffer_.empty() || fd_ < 0) return;
    std::string_view pending = buffer_;
    while (!pending.empty()) {
        const ssize_t n = ::write(fd_, pending.data(), pending.size());
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Disk full, file gone or read-only: drop the batch and start afresh at the
            // next line rather than retrying the same bytes forever.
            const std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
            // `reason` was taken first because close may change errno. Bytes that earlier rounds
            // wrote stay in the file.
            buffer_.clear();
            ::close(fd_);
            fd_ = -1;
            directoryURL_.reset();
            filePath_.reset();
            reportFailure("Failed to write log file tee: ", reason);
            return;
        }
        // write may take less than it was given: 60,000 of 100,000 bytes leaves 40,000 for the
        // next round.
        pending.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
}

// At most one timer is pending, and later lines don't postpone it: with lines at 0 and 4 seconds,
// both are written at 5.
void LogFileTee::scheduleFlush() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    queue_->enqueueAfter(kFlushDelay, [this] {
        // Unless this is cleared, no later line would get a timer and small batches would stay in
        // memory until the threshold or a close.
        flushScheduled_ = false;
        flush();
    });
}

void LogFileTee::closeOnQueue() {
    flush();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    directoryURL_.reset();
    filePath_.reset();
}

std::string LogFileTee::fileName(Date now, int secondsFromGMT, pid_t pid) {
    std::string stamp = ISO8601DateFormatter(ISO8601DateFormatter::withInternetDateTime, secondsFromGMT).string(now);
    // Only the colons change, so the offset's sign stays: "09:38:22+01:00" becomes
    // "09-38-22+01-00".
    for (char& c : stamp) {
        if (c == ':') c = '-';
    }
    return std::string(kFilePrefix) + stamp + "-p" + std::to_string(pid) + ".log";
}

std::filesystem::path LogFileTee::logDirectory(const std::optional<std::string>& directoryOverride) {
    if (directoryOverride) {
        // An override of nothing but white space counts as none and falls through to the default
        // folder.
        if (auto trimmed = nonEmptyTrimmed(*directoryOverride)) return expandTilde(*trimmed);
    }
    return FileManager::defaultManager().url(SearchPathDirectory::logs) / kBundleIdentifier;
}

void LogFileTee::pruneOldLogs(const std::filesystem::path& directory, Date now) {
    // At 1797323902 the cutoff is 1796719102; a file modified exactly then is kept, as the
    // comparison below is strict.
    const double cutoff = now.timeIntervalSince1970 - kMaximumAge;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) return;
    // Visits just the folder's own entries and doesn't descend into subfolders.
    for (const auto& entry : it) {
        const std::filesystem::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (path.extension() != ".log" || name.rfind(kFilePrefix, 0) != 0) continue;
        std::error_code typeError;
        // Folders are left alone, as is an entry whose type can't be read; a file without a
        // readable modification time is kept too.
        if (!entry.is_regular_file(typeError)) continue;
        const auto modified = modificationTime(path);
        if (modified && *modified < cutoff) {
            std::error_code removeError;
            // A failed removal is ignored, so it can't keep the new log file from opening; the
            // file is met again at the next pruning.
            std::filesystem::remove(path, removeError);
        }
    }
}

}  // namespace quillet
