// LogFileTee: copies kept log messages to a plain text file, one line each, written in
// batches from its own queue. One file per launch under the Logs directory; files of the
// program older than seven days are removed when a file is opened.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"
#include "platform/system/bundle.h"

namespace quillet {

class SerialExecutor;

class LogFileTee {
public:
    struct Options {
        // The folder of the files; asked once, when the first line reaches the queue.
        std::function<std::filesystem::path()> directory;
        // Whether lines are taken at all; asked on every write.
        std::function<bool()> enabled;
        // The local time zone's offset at a date, for file names.
        std::function<int(Date)> secondsFromGMT;
    };

    static constexpr std::size_t kFlushThreshold = 65536;
    static constexpr std::chrono::seconds kFlushDelay{5};
    static constexpr double kMaximumAge = 604800;  // seven days

    // The process's instance: the directory preference (or the default folder), the
    // log-file preference, the machine's time zone.
    static LogFileTee& shared();

    explicit LogFileTee(Options options, std::string queueLabel = bundleScopedName(".log-file-tee"));
    ~LogFileTee();
    LogFileTee(const LogFileTee&) = delete;
    LogFileTee& operator=(const LogFileTee&) = delete;

    // Any thread; returns at once. Nothing happens while the file is off, or while no runtime
    // is installed (the line has no queue to go to).
    void write(std::string_view message);

    // Waits on the queue until everything handed over is written, then closes the file.
    // The next line opens a new one.
    void close();

    // The file that is open, if any (waits on the queue).
    std::optional<std::filesystem::path> currentFilePath();

    const SerialExecutor& queue() const { return *queue_; }

    // "Quillet-<ISO 8601 local time with '-' for ':'>-p<pid>.log".
    static std::string fileName(Date now, int secondsFromGMT, pid_t pid);

    // The trimmed override with a leading tilde expanded, else Logs/<bundle identifier>.
    static std::filesystem::path logDirectory(const std::optional<std::string>& directoryOverride);

    // Removes the program's log files in `directory` last modified before now minus seven days.
    static void pruneOldLogs(const std::filesystem::path& directory, Date now);

private:
    void appendOnQueue(std::string bytes);
    bool open(const std::filesystem::path& directory);
    void flush();
    void scheduleFlush();
    void closeOnQueue();
    const std::filesystem::path& resolvedDirectory();

    Options options_;
    // Confined to the queue.
    std::optional<std::filesystem::path> resolvedDirectory_;
    std::optional<std::filesystem::path> directoryURL_;
    std::optional<std::filesystem::path> filePath_;
    int fd_ = -1;
    std::string buffer_;
    bool flushScheduled_ = false;
    // Declared last; the destructor stops it before anything else goes away.
    std::unique_ptr<SerialExecutor> queue_;
};

}  // namespace quillet
