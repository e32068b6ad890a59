/*
 * Keeps breadcrumbs, errors and tags in memory under one mutex and, on a fatal signal, writes a
 * short text record to a file opened beforehand. start claims the process-wide globals, opens and
 * locks the record, installs the handlers and only then reads what ended processes left.
 * addBreadcrumb copies categories into a fixed ring that onFatalSignal reads without the mutex.
 * close takes the handlers down before it closes the file and gives the globals up last. The text
 * onFatalSignal writes and the checks in parseRecord have to change together.
 */
#include "platform/system/local_crash_reporter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>

#include "build_config.h"
#include "platform/concurrency/alternate_signal_stack.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"

namespace quillet {

namespace {

// parseRecord compares this whole line, so a record with another version string is refused.
constexpr std::string_view kRecordHeader = "quillet-crash 1 " QUILLET_VERSION;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// What the signal handler reads; all of it allocated before any handler is installed.
constexpr std::size_t kCategorySlots = 10;
// Counts the terminating zero, so a category keeps at most 63 bytes.
constexpr std::size_t kCategoryLength = 64;
int gRecordFd = -1;
char gEventId[33] = {};
char gCategories[kCategorySlots][kCategoryLength] = {};
// Runs on past kCategorySlots; the remainder picks the slot.
std::atomic<std::size_t> gCategoryCount{0};
// In the order of kSignals: entry i is the action that kSignals[i] had before.
struct sigaction gPrevious[kSignalCount];
alignas(16) char gAltStack[64 * 1024];
std::atomic<bool> gHandlersOwned{false};

// Built in place without allocation, as the heap may be broken or locked when the signal comes. A
// breadcrumb line takes at most 11 + 63 + 1 = 75 of the 80 bytes counted for it; text past the end
// of the buffer is dropped.
struct RecordBuffer {
    char bytes[kCategorySlots * (kCategoryLength + 16) + 256];
    std::size_t size = 0;
    void append(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length && size < sizeof(bytes); ++i) bytes[size++] = text[i];
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Digits come out lowest first and are copied backwards. Zeros fill up to minDigits, so 42
    // with minDigits 9 gives 000000042.
    void appendNumber(unsigned long long value, int minDigits = 1) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || count < minDigits);
        while (count > 0) append(&digits[--count], 1);
    }
};

// Only write(2), clock_gettime, sigaction and raise: the process is in an unknown state.
void onFatalSignal(int signal, siginfo_t*, void*) {
    const int savedErrno = errno;
    RecordBuffer record;
    record.append(kRecordHeader);
    record.append("\nsignal ");
    record.appendNumber(static_cast<unsigned>(signal));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    record.append("\ntime ");
    record.appendNumber(static_cast<unsigned long long>(now.tv_sec));
    record.append(".");
    record.appendNumber(static_cast<unsigned long long>(now.tv_nsec), 9);
    record.append("\nevent ");
    record.append(gEventId, 32);
    record.append("\n");
    // Pairs with the release store in addBreadcrumb, so the slots counted here are seen filled.
    const std::size_t count = gCategoryCount.load(std::memory_order_acquire);
    const std::size_t first = count > kCategorySlots ? count - kCategorySlots : 0;
    // With 13 breadcrumbs first is 3, and the loop reads slots 3 to 9, then 0 to 2: oldest first.
    for (std::size_t i = first; i < count; ++i) {
        const char* slot = gCategories[i % kCategorySlots];
        record.append("breadcrumb ");
        for (std::size_t c = 0; c < kCategoryLength && slot[c] != '\0'; ++c) {
            const char ch = slot[c];
            // A line break inside a category becomes a question mark too, so it cannot begin a
            // line that parseRecord would read as its own.
            record.append(ch >= 0x20 && ch < 0x7f ? &ch : "?", 1);
        }
        record.append("\n");
    }
    record.append("end\n");
    if (gRecordFd >= 0) {
        std::size_t written = 0;
        while (written < record.size) {
            const ssize_t n = write(gRecordFd, record.bytes + written, record.size - written);
            // What has been written then lacks its end line, and parseRecord refuses it.
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    }
    // The earlier action must be back before raise, or this handler would be entered again.
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
    }
    errno = savedErrno;
    // The signal is blocked while its own handler runs, so it stays pending and reaches the
    // earlier action once this returns. The default action then ends the process with the same
    // signal.
    raise(signal);
}

void installHandlers() {
    // The runtime's threads make their own; this one is for the thread that starts the reporter.
    if (!ScopedAlternateSignalStack::currentThreadHasOne()) {
        // A thread whose stack ran out has no room for the handler without this. sigaltstack acts
        // on the calling thread only.
        stack_t stack{};
        stack.ss_sp = gAltStack;
        stack.ss_size = sizeof(gAltStack);
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

void restoreHandlers() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
}

// The length matters: start copies 32 bytes into gEventId, and parseRecord expects 6 + 32 = 38
// characters in the event line.
std::string makeEventId() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) id += kHex[device() % 16];
    return id;
}

// A whole record of this build; none for a torn one, another build's, or anything else.
std::optional<CrashEvent> parseRecord(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kRecordHeader) return std::nullopt;
    if (!std::getline(lines, line) || !line.starts_with("signal ")) return std::nullopt;
    if (!std::getline(lines, line) || !line.starts_with("time ")) return std::nullopt;
    const std::string time = line.substr(5);
    const auto point = time.find('.');
    // Nine places after the point: in 1700000000.000000000 the point is at 10 and the size is 20.
    if (point == std::string::npos || time.size() != point + 10) return std::nullopt;
    unsigned long long seconds = 0, nanoseconds = 0;
    const char* end = time.data() + time.size();
    if (std::from_chars(time.data(), time.data() + point, seconds).ptr != time.data() + point) return std::nullopt;
    if (std::from_chars(time.data() + point + 1, end, nanoseconds).ptr != end) return std::nullopt;
    if (!std::getline(lines, line) || !line.starts_with("event ") || line.size() != 38) return std::nullopt;
    CrashEvent event{Date{static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9}, line.substr(6)};
    if (event.eventId.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    while (std::getline(lines, line)) {
        // getline also accepts a last line without its line break, so ends_with tells a finished
        // end line from one cut just short; peek refuses text after it.
        if (line == "end") return lines.peek() == EOF && text.ends_with("end\n") ? std::optional(event) : std::nullopt;
        if (!line.starts_with("breadcrumb ")) return std::nullopt;
    }
    return std::nullopt;
}

constexpr std::string_view kRecordPrefix = "record-";
// The one record file of earlier versions, collected like the others.
constexpr std::string_view kEarlierRecordName = "record";

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// This process's record file, created under a hidden name and locked before it carries its
// own: a start that finds a record file unlocked takes its process for ended.
std::optional<std::filesystem::path> openOwnRecord(const std::filesystem::path& folder, int& fd) {
    const std::string name =
        std::string(kRecordPrefix) + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    // The leading dot keeps the file out of collectEndedRecords, which looks at the start of the
    // name, until the lock is held.
    const std::filesystem::path hidden = folder / ("." + name);
    const std::filesystem::path path = folder / name;
    fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    // The lock belongs to the open file and not to its name, so it outlives the rename.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(hidden.c_str(), path.c_str()) != 0) {
        ::close(fd);
        fd = -1;
        ::unlink(hidden.c_str());
        return std::nullopt;
    }
    return path;
}

// Reports the records of the processes that have ended and removes them; a whole record stays
// while there is nobody to report it to. A file still locked belongs to a running process, or
// to another start collecting it.
void collectEndedRecords(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& own,
                         const std::function<void(const CrashEvent&)>& onCrashed) {
    std::error_code error;
    // Gathered first, because the loop below removes files from the folder being listed.
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kRecordPrefix) && name != kEarlierRecordName) continue;
        if (own && entry.path() == *own) continue;
        candidates.push_back(entry.path());
    }
    for (const auto& path : candidates) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Gone meanwhile: another start collected it before the lock came free.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        const std::optional<CrashEvent> event = parseRecord(readAll(fd));
        // Only a whole record waits for a later start; a torn or foreign one is removed below even
        // with no callback.
        if (event && !onCrashed) {
            ::close(fd);
            continue;
        }
        // The file is unlinked while still locked, so a start that opened it earlier gets the lock
        // only when the link count is zero.
        if (event) onCrashed(*event);
        ::unlink(path.c_str());
        ::close(fd);
    }
}

}  // namespace

LocalCrashReporter::~LocalCrashReporter() { close(); }

std::filesystem::path LocalCrashReporter::recordsFolder() {
    return FileManager::defaultManager().url(SearchPathDirectory::logs) / kBundleIdentifier / "crash";
}

std::optional<std::filesystem::path> LocalCrashReporter::recordPath() const {
    std::lock_guard lock(mutex_);
    return recordPath_;
}

// configure runs before mutex_ is taken, but initialScope runs while it is held and must not call
// back into this reporter. The crash callback runs last, on the calling thread, with the mutex
// free.
void LocalCrashReporter::start(const std::function<void(CrashReporterOptions&)>& configure) {
    CrashReporterOptions options;
    if (configure) configure(options);
    std::function<void(const CrashEvent&)> onCrashed;
    {
        std::lock_guard lock(mutex_);
        if (enabled_) return;
        options_ = options;
        // Tags set before start are in the scope passed in; the scope returned replaces it.
        if (options.initialScope) scope_ = options.initialScope(scope_);
        eventId_ = makeEventId();
        enabled_ = true;
        onCrashed = options.onCrashedLastRun;
    }

    // One reporter at a time holds the handlers and the pre-opened record; another one that
    // starts meanwhile keeps to memory and leaves the record alone.
    bool expected = false;
    if (!gHandlersOwned.compare_exchange_strong(expected, true)) return;
    const std::filesystem::path folder = recordsFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    // On failure the descriptor is -1. The handlers are installed all the same, and onFatalSignal
    // skips the write and passes the signal on.
    const std::optional<std::filesystem::path> path = openOwnRecord(folder, gRecordFd);
    std::memcpy(gEventId, eventId_.data(), 32);
    installHandlers();
    {
        std::lock_guard lock(mutex_);
        ownsHandlers_ = true;
        recordPath_ = path;
    }
    collectEndedRecords(folder, path, onCrashed);
}

bool LocalCrashReporter::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void LocalCrashReporter::setUser(const std::string& userId) {
    std::lock_guard lock(mutex_);
    user_ = userId;
}

void LocalCrashReporter::setTag(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    scope_.setTag(key, value);
}

// Breadcrumbs that come before start are dropped. Their data stays in memory, as the ring for the
// handler takes the category alone.
void LocalCrashReporter::addBreadcrumb(BreadcrumbLevel level, const std::string& category,
                                       const std::optional<BreadcrumbData>& data) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    breadcrumbs_.push_back({level, category, data});
    if (breadcrumbs_.size() > kBreadcrumbLimit) breadcrumbs_.pop_front();
    if (!ownsHandlers_) return;
    // The slot is filled before the count that lets the handler read it.
    const std::size_t index = gCategoryCount.load(std::memory_order_relaxed);
    char* slot = gCategories[index % kCategorySlots];
    const std::size_t length = std::min(category.size(), kCategoryLength - 1);
    std::memcpy(slot, category.data(), length);
    slot[length] = '\0';
    gCategoryCount.store(index + 1, std::memory_order_release);
}

void LocalCrashReporter::captureError(const std::exception& error) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    // Counts on while errors_ drops its oldest entries.
    ++errorCount_;
    errors_.emplace_back(error.what());
    if (errors_.size() > kErrorLimit) errors_.pop_front();
}

// The destructor calls this too; a second call stops at ownsHandlers_. Breadcrumbs, errors and
// tags stay readable afterwards.
void LocalCrashReporter::close() {
    std::lock_guard lock(mutex_);
    enabled_ = false;
    if (!ownsHandlers_) return;
    ownsHandlers_ = false;
    // Comes before the descriptor is closed, or a signal in between would write to a closed or
    // reused one.
    restoreHandlers();
    // A run that ends without a crash leaves no record behind.
    if (recordPath_) ::unlink(recordPath_->c_str());
    recordPath_.reset();
    if (gRecordFd >= 0) ::close(gRecordFd);
    gRecordFd = -1;
    gCategoryCount.store(0);
    // Last, so that the next reporter to claim the globals does not have them reset under it.
    gHandlersOwned.store(false);
}

CrashReporterOptions LocalCrashReporter::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}
std::string LocalCrashReporter::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}
std::map<std::string, std::string> LocalCrashReporter::tags() const {
    std::lock_guard lock(mutex_);
    return scope_.tags;
}
std::vector<LocalCrashReporter::Breadcrumb> LocalCrashReporter::breadcrumbs() const {
    std::lock_guard lock(mutex_);
    return {breadcrumbs_.begin(), breadcrumbs_.end()};
}
std::vector<std::string> LocalCrashReporter::latestErrors() const {
    std::lock_guard lock(mutex_);
    return {errors_.begin(), errors_.end()};
}
std::size_t LocalCrashReporter::capturedErrorCount() const {
    std::lock_guard lock(mutex_);
    return errorCount_;
}
std::string LocalCrashReporter::eventId() const {
    std::lock_guard lock(mutex_);
    return eventId_;
}

}  // namespace quillet
