// DLS: the time-limited diagnostic capture. Armed by the start-diagnostics command, it
// records every log message for ten minutes after the relaunch, in memory (1.5 MB at most)
// and in a file sealed around a zstd frame that a support request attaches.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/locked.h"

namespace quillet {

class SerialExecutor;

class DLS {
public:
    struct State {
        bool capturing = false;
        bool dirty = false;
        Date startTime;
        std::deque<std::string> entries;
        std::size_t byteCount = 0;  // UTF-8 bytes of `entries`, separators not counted
    };

    static constexpr double kCaptureDuration = 600;
    static constexpr std::size_t kMaximumBytes = 1'500'000;
    static constexpr std::chrono::milliseconds kFlushInterval{3000};
    static constexpr double kFinishedCaptureMaximumAge = 86400;
    static constexpr int kCompressionLevel = 7;

    // Label of lines that components add directly.
    static constexpr const char* kEventLabel = "EVENT";
    // Marks where the lines of a resumed launch begin.
    static constexpr const char* kResumeSeparator = "----- capture resumed after relaunch -----";

    // The process's capture: its file under Application Support, and the log gate follows it.
    static DLS& shared();

    // `drivesLogGate`: whether `capturing` opens the logging call's gate (the shared one only).
    explicit DLS(std::filesystem::path captureFile, bool drivesLogGate = false);
    ~DLS();
    DLS(const DLS&) = delete;
    DLS& operator=(const DLS&) = delete;

    // Any thread. Adds one line while a capture runs; an empty message adds nothing.
    void append(std::string_view label, std::string_view message);
    bool isCapturing() const;

    // Resets the capture, deletes its file and stores an end date 600 s ahead; the
    // start-diagnostics command relaunches the program next. Not from the queue.
    void prepareCapture();
    // First thing at launch: captures until the stored end date when it lies ahead.
    void resumeAtLaunch();

    bool hasCapture() const;
    bool hasEntries() const;

    // Writes everything now, waiting on the queue (termination, support request). Not from the queue.
    void finalFlush();
    // The support request was sent: the capture ends and its file goes.
    void stopAfterSupportRequest();

    // The lines of the capture file; empty when there is none or it cannot be opened.
    std::vector<std::string> readCaptureFile() const;
    const std::filesystem::path& captureFileURL() const { return captureFile_; }
    // The first line of a launch that captures: application, versions, system, time.
    std::string header() const;
    State state() const;
    const SerialExecutor& queue() const { return *queue_; }

    // The text of one capture line.
    static std::string formatLine(double secondsSinceStart, std::string_view label, std::string_view message);

private:
    void resetState(State& state);
    void setCapturing(State& state, bool capturing);
    void flush(bool force);
    void pruneCaptureFiles();
    void scheduleStop(double seconds);
    void installTimers(double seconds);
    void stopTimerFired();
    void timerFlush(std::uint64_t generation);
    void cancelTimersAsync();
    void deleteCaptureFile();

    std::filesystem::path captureFile_;
    bool drivesLogGate_;
    Locked<State> state_;
    // Confined to the queue: a timer fires only while its generation is current.
    std::uint64_t timerGeneration_ = 0;
    // Declared last; the destructor stops it before anything else goes away.
    std::unique_ptr<SerialExecutor> queue_;
};

}  // namespace quillet
