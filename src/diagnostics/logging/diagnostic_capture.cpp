/*
 * Collects log lines in memory and mirrors them to a sealed file. Arming stores an end date; the
 * next launch finds it, loads the lines already on disk, opens the capture and starts two timers,
 * one that writes every few seconds and one that stops at the end date. The lines and flags are
 * guarded by the lock of state_, while the timer generation and the writing and deleting of the
 * file belong to the serial queue. Appending therefore never touches the disk, and a flush copies
 * the lines under the lock before it does the slow work.
 */
#include "diagnostics/logging/diagnostic_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/capture_key.h"
#include "diagnostics/logging/log.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/codecs/zstd.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/process_info.h"
#include "platform/system/sysctl.h"

namespace quillet {

namespace {

constexpr const char* kCaptureFileName = "DiagnosticCapture.sealed";

std::size_t lengthOf(const std::deque<std::string>& entries) {
    std::size_t n = 0;
    for (const auto& e : entries) n += e.size();
    return n;
}

// The longest prefix of `line` within `limit` bytes that ends on a scalar boundary.
std::size_t scalarPrefixLength(std::string_view line, std::size_t limit) {
    // Steps by whole scalars and stops before the one that would cross the limit: for "aéé" (1 + 2
    // + 2 bytes) and a limit of 4, the result is 3.
    std::size_t end = 0;
    while (end < line.size()) {
        const std::size_t next = end + unicode::decodeScalarFast(line, end).length;
        if (next > limit) break;
        end = next;
    }
    return end;
}

// A text of the bundle's information dictionary, else the fallback.
std::string infoText(std::string_view key, std::string_view fallback) {
    const auto value = Bundle::main().objectForInfoDictionaryKey(key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string(fallback);
}

std::string processorBrand() {
    const auto brand = sysctlbyname("machdep.cpu.brand_string");
    return brand ? unicode::repairUtf8(brand->string()) : std::string("(nil)");
}

std::filesystem::path defaultCaptureFile() {
    const auto folder = FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) / kBundleIdentifier;
    createDirectories(folder, 0700);  // errors surface as failed writes later
    return folder / kCaptureFileName;
}

}  // namespace

DLS& DLS::shared() {
    // Never destroyed: the log gate may ask for it while the process exits.
    static DLS* capture = new DLS(defaultCaptureFile(), true);
    return *capture;
}

DLS::DLS(std::filesystem::path captureFile, bool drivesLogGate)
    : captureFile_(std::move(captureFile)),
      drivesLogGate_(drivesLogGate),
      state_(State{false, false, Date::now(), {}, 0}),
      queue_(std::make_unique<SerialExecutor>(bundleScopedName(".diagnostic-capture"))) {}

DLS::~DLS() { queue_.reset(); }

std::string DLS::formatLine(double secondsSinceStart, std::string_view label, std::string_view message) {
    char head[64];
    const int n = std::snprintf(head, sizeof head, "[%.3f] ", secondsSinceStart);
    std::string line(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    line.append(label).append(": ").append(message);
    return line;
}

// Callers hold the lock of state_, so the flag and the log gate change together and two threads
// cannot leave them disagreeing.
void DLS::setCapturing(State& state, bool capturing) {
    state.capturing = capturing;
    if (drivesLogGate_) detail::diagnosticCaptureRunning.store(capturing, std::memory_order_release);
}

void DLS::resetState(State& state) {
    setCapturing(state, false);
    state.dirty = false;
    state.startTime = Date::now();
    state.entries.clear();
    state.byteCount = 0;
}

void DLS::append(std::string_view label, std::string_view message) {
    if (message.empty()) return;
    // Taken before the lock, so the line carries the time of the call and not of the end of a
    // wait. Lines of two threads can therefore be stored slightly out of time order.
    const Date time = Date::now();
    state_.withLock([&](State& state) {
        if (!state.capturing) return;
        std::string line = formatLine(time.timeIntervalSince(state.startTime), label, message);
        // A single line over the cap would hold the whole budget alone: keep its start.
        if (line.size() > kMaximumBytes) line.resize(scalarPrefixLength(line, kMaximumBytes));
        state.byteCount += line.size();
        state.entries.push_back(std::move(line));
        state.dirty = true;
        // Drops from the front, so the header is the first to go. Keeping at least one entry
        // protects the new line, which the cut above has already brought within the cap. With a
        // 100-byte header, a line of 1,499,901 bytes makes 1,500,001: the header goes and
        // byteCount becomes 1,499,901.
        while (state.byteCount > kMaximumBytes && state.entries.size() >= 2) {
            state.byteCount -= state.entries.front().size();
            state.entries.pop_front();
        }
    });
}

bool DLS::isCapturing() const {
    return state_.withLock([](const State& state) { return state.capturing; });
}

bool DLS::hasEntries() const {
    return state_.withLock([](const State& state) { return !state.entries.empty(); });
}

bool DLS::hasCapture() const {
    if (hasEntries()) return true;
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(captureFile_, ec);
}

DLS::State DLS::state() const { return state_.value(); }

void DLS::prepareCapture() {
    // The order matters. Emptying the state first leaves a flush still waiting on the queue
    // nothing to write, and the serial queue lets one already running finish before the delete.
    // The synchronous delete means the old file has been dealt with before the new end date is
    // stored.
    state_.withLock([this](State& state) { resetState(state); });
    cancelTimersAsync();
    queue_->sync([this] { deleteCaptureFile(); });
    DiagnosticsSettings::setCaptureEndDate(Date::now().addingTimeInterval(kCaptureDuration));
}

void DLS::resumeAtLaunch() {
    const std::optional<Date> end = DiagnosticsSettings::captureEndDate();
    const Date start = Date::now();
    if (!end) {
        queue_->sync([this] { pruneCaptureFiles(); });
        return;
    }
    // An end date equal to the present moment counts as passed.
    if (*end <= start) {
        DiagnosticsSettings::removeCaptureEndDate();
        queue_->sync([this] { pruneCaptureFiles(); });
        return;
    }
    std::string firstLine = header();
    // Must come before the timers start: a flush replaces the whole file with the lines in memory,
    // so earlier lines not loaded here would be lost at the first write.
    std::vector<std::string> earlier = readCaptureFile();
    state_.withLock([&](State& state) {
        setCapturing(state, true);
        state.startTime = start;
        state.entries.clear();
        state.entries.push_back(std::move(firstLine));
        if (!earlier.empty()) {
            for (auto& line : earlier) state.entries.push_back(std::move(line));
            state.entries.emplace_back(kResumeSeparator);
        }
        state.byteCount = lengthOf(state.entries);
        // Lets the first tick write the header even if nothing is logged by then.
        state.dirty = true;
    });
    // Only the remaining time is scheduled, so relaunching does not lengthen the capture: resumed
    // 63 s after arming, it stops after another 537 s.
    scheduleStop(end->timeIntervalSince(start));
}

void DLS::finalFlush() {
    queue_->sync([this] { flush(true); });
}

void DLS::stopAfterSupportRequest() {
    state_.withLock([this](State& state) { resetState(state); });
    DiagnosticsSettings::removeCaptureEndDate();
    cancelTimersAsync();
    // Does not wait for the delete. The state is already empty, so a flush queued ahead of it
    // cannot write the old lines again.
    queue_->enqueue([this] { deleteCaptureFile(); });
}

// Undoes the steps of flush in reverse: open, decompress, decode, split. A failure at any of them
// gives an empty list, and resumeAtLaunch then starts with its header alone.
std::vector<std::string> DLS::readCaptureFile() const {
    const auto sealed = readFile(captureFile_);
    if (!sealed) return {};
    const auto key = CaptureKey::key();
    if (!key) return {};
    const auto compressed = aesOpen(*key, *sealed);
    if (!compressed) return {};
    Bytes plain;
    try {
        plain = Zstd::decompress(*compressed);
    } catch (const ZstdError&) {
        return {};
    }
    const auto text = unicode::decodeUtf8(plain);
    if (!text) return {};
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t lf = text->find('\n', begin);
        if (lf == std::string::npos) {
            // The text after the last newline is kept even when empty, which mirrors the join in
            // flush: "a\nb\n" gives "a", "b" and "". A message that itself holds newlines comes
            // back as several lines.
            lines.push_back(text->substr(begin));
            break;
        }
        lines.push_back(text->substr(begin, lf - begin));
        begin = lf + 1;
    }
    return lines;
}

std::string DLS::header() const {
    const std::string time = ISO8601DateFormatter().string(Date::now());
    char buf[96];
    const auto& process = ProcessInfo::processInfo();
    std::snprintf(buf, sizeof buf, "%llu MB", static_cast<unsigned long long>(process.physicalMemory() >> 20));
    std::string line = "=== ";
    line.append(infoText("CFBundleName", "Quillet")).append(" ").append(infoText("CFBundleShortVersionString", "?"));
    line.append(" (").append(infoText("CFBundleVersion", "?")).append(") | ");
    line.append(process.operatingSystemVersionString()).append(" | ");
    line.append(processorBrand()).append(" | ").append(buf).append(" | ").append(time).append(" ===");
    return line;
}

// Runs on the queue in all its uses, so two writes cannot overlap. `force` skips only the dirty
// check.
void DLS::flush(bool force) {
    std::string joined;
    const bool proceed = state_.withLock([&](State& state) {
        if (!force && !state.dirty) return false;
        // Cleared under the same lock as the copy, before the write. A line appended during the
        // write sets it again and goes out at the next tick; clearing it afterwards would hide
        // that line.
        state.dirty = false;
        joined.reserve(state.byteCount + state.entries.size());
        for (std::size_t i = 0; i < state.entries.size(); ++i) {
            if (i) joined.push_back('\n');
            joined.append(state.entries[i]);
        }
        return true;
    });
    // Nothing to write after a reset, so a deleted file is not created again.
    if (!proceed || joined.empty()) return;

    // A write that fails is tried again at the next tick, not only when a new line arrives.
    const auto retryLater = [this] { state_.withLock([](State& state) { state.dirty = true; }); };
    Bytes compressed;
    try {
        compressed = Zstd::compress(std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()),
                                    kCompressionLevel);
    } catch (const ZstdError&) {
        retryLater();
        return;
    }
    const auto key = CaptureKey::key();
    const auto sealed = key ? aesSeal(*key, compressed) : std::nullopt;
    if (!sealed) {
        retryLater();
        return;
    }
    // A true result is an error, so it marks the lines dirty again.
    if (atomicWrite(captureFile_, *sealed, 0600)) retryLater();
}

void DLS::pruneCaptureFiles() {
    struct stat st {};
    if (::stat(captureFile_.c_str(), &st) != 0) return;
    const double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // The age must exceed the limit: a file of exactly 86,400 s stays.
    if (Date::now().timeIntervalSince1970 - modified > kFinishedCaptureMaximumAge) deleteCaptureFile();
}

void DLS::scheduleStop(double seconds) {
    queue_->enqueue([this, seconds] { installTimers(seconds); });
}

void DLS::installTimers(double seconds) {
    // A new generation disowns timers set earlier. They still fire, but find their number outdated
    // and do nothing.
    const std::uint64_t generation = ++timerGeneration_;
    queue_->enqueueAfter(fromSeconds(seconds < 0 ? 0 : seconds), [this, generation] {
        if (generation == timerGeneration_) stopTimerFired();
    });
    queue_->enqueueAfter(kFlushInterval, [this, generation] { timerFlush(generation); });
}

void DLS::timerFlush(std::uint64_t generation) {
    // Returning before the re-arm below is what ends the chain of ticks.
    if (generation != timerGeneration_) return;
    flush(false);
    // Re-armed from this firing, so a late tick never makes the next ones catch up.
    queue_->enqueueAfter(kFlushInterval, [this, generation] { timerFlush(generation); });
}

void DLS::stopTimerFired() {
    // Capturing stops before the last flush, so no line can slip in behind it. The entries stay in
    // memory, where hasEntries still finds them.
    state_.withLock([this](State& state) { setCapturing(state, false); });
    flush(false);
    cancelTimersAsync();
    DiagnosticsSettings::removeCaptureEndDate();
}

void DLS::cancelTimersAsync() {
    // Incremented on the queue because the counter has no lock; it takes effect once the tasks
    // queued before it have run.
    queue_->enqueue([this] { ++timerGeneration_; });
}

void DLS::deleteCaptureFile() {
    std::error_code ec;
    std::filesystem::remove(captureFile_, ec);
}

}  // namespace quillet
