/*
 * Carries log messages from Logger to one process-wide sink, which is chosen on first use and can
 * be swapped at run time. For each message Logger fetches the current sink, asks whether the type
 * is enabled and only then hands over the text with its subsystem and category. The sinks differ
 * in where the line ends up: the system log, a file descriptor, or a list in memory that can be
 * read back. The recording sink guards its state with a mutex.
 */
#include "platform/system/system_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/installed.h"
#include "platform/system/bundle.h"

namespace quillet {

namespace {

int syslogPriority(OSLogType type) {
    switch (type) {
        case OSLogType::debug:
            return LOG_DEBUG;
        case OSLogType::info:
            return LOG_INFO;
        case OSLogType::default_:
            return LOG_NOTICE;
        case OSLogType::error:
            return LOG_ERR;
        case OSLogType::fault:
            return LOG_CRIT;
    }
    return LOG_NOTICE;
}

bool hasLogSocket() {
    struct stat st {};
    // stat follows links, so a /dev/log that links to a socket elsewhere counts as well.
    return ::stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
}

// Writes all of `text`; a line is one write call so that lines from threads do not mix.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // A write interrupted by a signal is tried again; any other error drops the rest of
            // the line without a report.
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

Installed<SystemLogSink>& slot() {
    static Installed<SystemLogSink> sink(SystemLog::makeDefaultSink());
    return sink;
}

}  // namespace

std::string_view describe(OSLogType type) {
    switch (type) {
        case OSLogType::default_:
            return "default";
        case OSLogType::info:
            return "info";
        case OSLogType::debug:
            return "debug";
        case OSLogType::error:
            return "error";
        case OSLogType::fault:
            return "fault";
    }
    return "default";
}

SyslogSink::SyslogSink() {
    // openlog keeps the pointer, so the ident must outlive every call.
    static const std::string ident = kBundleIdentifier;
    ::openlog(ident.c_str(), LOG_PID, LOG_USER);
}

void SyslogSink::write(std::string_view subsystem, std::string_view category, OSLogType type,
                       std::string_view message) {
    // The ident given to openlog already names the program's own subsystem, so it is left out.
    // Messages go in as arguments, not as the format, so a percent sign in one is printed as it
    // stands; the views need explicit lengths because they may lack a final null.
    if (subsystem == kBundleIdentifier) {
        ::syslog(syslogPriority(type), "[%.*s] %.*s", static_cast<int>(category.size()), category.data(),
                 static_cast<int>(message.size()), message.data());
    } else {
        ::syslog(syslogPriority(type), "[%.*s:%.*s] %.*s", static_cast<int>(subsystem.size()), subsystem.data(),
                 static_cast<int>(category.size()), category.data(), static_cast<int>(message.size()), message.data());
    }
}

void StderrLogSink::write(std::string_view subsystem, std::string_view category, OSLogType type,
                          std::string_view message) {
    std::string line;
    // 16 covers the fixed parts: 7 characters of brackets, spaces, colon and newline, plus at most
    // 7 for the type name.
    line.reserve(subsystem.size() + category.size() + message.size() + 16);
    line.append(subsystem).append(" [").append(category).append("] ").append(describe(type)).append(": ");
    line.append(message).push_back('\n');
    writeAll(fd_, line);
}

void StderrErrorLogSink::write(std::string_view subsystem, std::string_view category, OSLogType type,
                               std::string_view message) {
    if (isEnabled(type)) lines_.write(subsystem, category, type, message);
}

bool RecordingLogSink::isEnabled(OSLogType type) const {
    std::lock_guard lock(mutex_);
    return std::find(disabled_.begin(), disabled_.end(), type) == disabled_.end();
}

void RecordingLogSink::write(std::string_view subsystem, std::string_view category, OSLogType type,
                             std::string_view message) {
    std::lock_guard lock(mutex_);
    // The views may not outlive the call, so the entry keeps its own copies.
    entries_.push_back({std::string(subsystem), std::string(category), type, std::string(message)});
}

void RecordingLogSink::setEnabled(OSLogType type, bool enabled) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps a type listed at most once, however often it is disabled.
    std::erase(disabled_, type);
    if (!enabled) disabled_.push_back(type);
}

std::vector<RecordingLogSink::Entry> RecordingLogSink::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void RecordingLogSink::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::shared_ptr<SystemLogSink> SystemLog::makeDefaultSink() {
    const char* toStderr = std::getenv("QUILLET_LOG_STDERR");
    // The variable wins over the socket, and only the exact text "1" counts.
    if (toStderr && std::strcmp(toStderr, "1") == 0) return std::make_shared<StderrLogSink>();
    if (hasLogSocket()) return std::make_shared<SyslogSink>();
    return std::make_shared<StderrErrorLogSink>();
}

std::shared_ptr<SystemLogSink> SystemLog::sink() { return slot().get(); }

std::shared_ptr<SystemLogSink> SystemLog::install(std::shared_ptr<SystemLogSink> sink) {
    return slot().install(std::move(sink));
}

bool Logger::isEnabled(OSLogType type) const { return SystemLog::sink()->isEnabled(type); }

void Logger::log(OSLogType type, std::string_view message) const {
    // Holding the shared_ptr keeps one sink alive for both calls, even if another is installed in
    // between.
    auto sink = SystemLog::sink();
    if (sink->isEnabled(type)) sink->write(subsystem_, category_, type, message);
}

}  // namespace quillet
