// The system log: the stand-in for the unified log's Logger (subsystem, category, type).
// Entries go to one installed sink: syslog(3), standard error, or a recorder for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The platform's log types, with their raw values.
enum class OSLogType : std::uint8_t {
    default_ = 0x00,
    info = 0x01,
    debug = 0x02,
    error = 0x10,
    fault = 0x11,
};

// "default", "info", "debug", "error" or "fault".
std::string_view describe(OSLogType type);

// Where system log entries end up. Implementations are safe to call from any thread.
class SystemLogSink {
public:
    virtual ~SystemLogSink() = default;

    // os_log_type_enabled: whether an entry of this type would be kept.
    virtual bool isEnabled(OSLogType type) const = 0;

    virtual void write(std::string_view subsystem, std::string_view category, OSLogType type,
                       std::string_view message) = 0;
};

// syslog(3) with the bundle identifier as ident; the category leads each message.
class SyslogSink final : public SystemLogSink {
public:
    SyslogSink();
    bool isEnabled(OSLogType) const override { return true; }
    void write(std::string_view subsystem, std::string_view category, OSLogType type,
               std::string_view message) override;
};

// One line per entry on a file descriptor (standard error unless told otherwise).
class StderrLogSink final : public SystemLogSink {
public:
    explicit StderrLogSink(int fd = 2) : fd_(fd) {}
    bool isEnabled(OSLogType) const override { return true; }
    void write(std::string_view subsystem, std::string_view category, OSLogType type,
               std::string_view message) override;

private:
    int fd_;
};

// Errors and faults only, one line each on a file descriptor (standard error unless told
// otherwise): a machine without a log socket, so that failures are still seen.
class StderrErrorLogSink final : public SystemLogSink {
public:
    explicit StderrErrorLogSink(int fd = 2) : lines_(fd) {}
    bool isEnabled(OSLogType type) const override { return type == OSLogType::error || type == OSLogType::fault; }
    void write(std::string_view subsystem, std::string_view category, OSLogType type,
               std::string_view message) override;

private:
    StderrLogSink lines_;
};

// Keeps nothing.
class DiscardingLogSink final : public SystemLogSink {
public:
    bool isEnabled(OSLogType) const override { return false; }
    void write(std::string_view, std::string_view, OSLogType, std::string_view) override {}
};

// Records entries for tests to read.
class RecordingLogSink final : public SystemLogSink {
public:
    struct Entry {
        std::string subsystem;
        std::string category;
        OSLogType type;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    bool isEnabled(OSLogType type) const override;
    void write(std::string_view subsystem, std::string_view category, OSLogType type,
               std::string_view message) override;

    // Makes os_log_type_enabled answer false for a type (the platform's debug type often is).
    void setEnabled(OSLogType type, bool enabled);
    std::vector<Entry> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<OSLogType> disabled_;
};

class SystemLog {
public:
    // The installed sink, else the one the machine offers: standard error when
    // QUILLET_LOG_STDERR=1, syslog when /dev/log is a socket, else errors and faults on
    // standard error.
    static std::shared_ptr<SystemLogSink> sink();

    // Installs a sink and returns the one it replaces (none for the machine's default); null
    // goes back to the machine's default. Tests install theirs with ScopedInstall.
    static std::shared_ptr<SystemLogSink> install(std::shared_ptr<SystemLogSink> sink);

    static std::shared_ptr<SystemLogSink> makeDefaultSink();
};

// The platform's Logger: a subsystem and a category in front of the installed sink.
class Logger {
public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(OSLogType type) const;
    void log(OSLogType type, std::string_view message) const;

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace quillet
