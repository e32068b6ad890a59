// The settings that logging and the diagnostic capture read, with their user-defaults keys:
// the one table of this subsystem's keys. Each read goes to the user-defaults domain of the
// shared preference store directly: the store logs through Log::log, and an observer publishes
// on the main queue, while logging must work before the store or any runtime exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/outside_input.h"

namespace quillet {

struct DiagnosticsSettings {
    DiagnosticsSettings() = delete;

    // Stored keys: never change one once it has shipped.
    static constexpr const char* kLogLevelKey = "Log_minimumLevel";
    static constexpr const char* kLogFileEnabledKey = "Log_fileTeeEnabled";
    static constexpr const char* kLogFilterPatternKey = "LogMessageFilter_pattern";
    static constexpr const char* kLogDirectoryKey = "LogFileTee_directory";
    static constexpr const char* kCaptureEndDateKey = "DLS_captureEndDate";
    // The three signpost switches (observed; default off).
    static constexpr const char* kOSSignpostsEnabledKey = "Signposts_osSignpostsEnabled";
    static constexpr const char* kTimelineEnabledKey = "Signposts_timelineEnabled";
    static constexpr const char* kCycleDurationEnabledKey = "Signposts_cycleDurationEnabled";
    // The event-tap counts at which a process is reported: as a leak (default 100) and in a
    // support request (default 10).
    static constexpr const char* kEventTapLeakThresholdKey = "EventTapTableInspector_leakThreshold";
    static constexpr const char* kEventTapReportThresholdKey = "EventTapTableInspector_reportThreshold";

    // Outside input reaches none of them (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {kLogLevelKey, OutsideInput::refused},
        {kLogFileEnabledKey, OutsideInput::refused},
        {kLogFilterPatternKey, OutsideInput::refused},
        {kLogDirectoryKey, OutsideInput::refused},
        {kCaptureEndDateKey, OutsideInput::refused},
        {kOSSignpostsEnabledKey, OutsideInput::refused},
        {kTimelineEnabledKey, OutsideInput::refused},
        {kCycleDurationEnabledKey, OutsideInput::refused},
        // A link must not be able to hide an event-tap leak.
        {kEventTapLeakThresholdKey, OutsideInput::refused},
        {kEventTapReportThresholdKey, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // The integer stored for the minimum system-log level, if any.
    static std::optional<std::int64_t> storedLogLevel();
    // Read on every call, so a change counts at once. Default off.
    static bool logFileEnabled();
    // No default.
    static std::optional<std::string> logFilterPattern();
    static std::optional<std::string> logDirectoryOverride();

    // The end of an armed or running capture.
    static std::optional<Date> captureEndDate();
    // Writes the end date and synchronises the domain with its file.
    static void setCaptureEndDate(Date date);
    // Removes the end date from the domain and from its fallback domain.
    static void removeCaptureEndDate();
};

}  // namespace quillet
