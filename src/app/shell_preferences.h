// The application shell's own settings: their keys.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct ShellPreferences {
    // The delegate's launch and quit. Int: consecutive crash relaunches so far.
    static constexpr std::string_view crashRecoveryCount = "AppDelegate_crashRecoveryCount";
    // Double seconds, default 300: the longest crash-loop back-off.
    static constexpr std::string_view crashLoopMaximumDelay = "AppDelegate_crashLoopMaximumDelay";
    // Double seconds, default 600: how long a crash relaunch runs before the count goes back to 0.
    static constexpr std::string_view crashRecoveryResetDelay = "AppDelegate_crashRecoveryResetDelay";
    // Double seconds, default 15: after launch, a reopen opens the settings only at the third event.
    static constexpr std::string_view reopenGracePeriod = "AppDelegate_reopenGracePeriod";
    // Double seconds, default 5: the longest a quit waits for the database work.
    static constexpr std::string_view terminationFallbackDelay = "AppDelegate_terminationFallbackDelay";
    // Bool, default false: a quit does not compact the database.
    static constexpr std::string_view skipDatabaseMaintenanceOnQuit = "AppDelegate_skipDatabaseMaintenanceOnQuit";

    // The telemetry start's bookkeeping. Date: when it first ran.
    static constexpr std::string_view analyticsStartDate = "AnalyticsWrapper_analyticsStartDate";
    // String: the operating system's version text at the last start; Date: when it last changed.
    static constexpr std::string_view lastOperatingSystemVersion = "AnalyticsWrapper_lastOperatingSystemVersion";
    static constexpr std::string_view operatingSystemChangeDate = "AnalyticsWrapper_operatingSystemChangeDate";
    // String: the digest of the loaded-modules list last reported.
    static constexpr std::string_view lastReportedModulesDigest = "LaunchStatistics_lastReportedModulesDigest";

    static constexpr OutsideInputKey outsideInput[] = {
        // Timing bounds and bookkeeping: a link could stall the launch or the quit.
        {crashRecoveryCount, OutsideInput::refused},  // the crash-loop back-off's
        {crashLoopMaximumDelay, OutsideInput::refused},
        {crashRecoveryResetDelay, OutsideInput::refused},
        {reopenGracePeriod, OutsideInput::refused},
        {terminationFallbackDelay, OutsideInput::refused},
        {skipDatabaseMaintenanceOnQuit, OutsideInput::confirmFirst},
        {analyticsStartDate, OutsideInput::refused},
        {lastOperatingSystemVersion, OutsideInput::refused},
        {operatingSystemChangeDate, OutsideInput::refused},
        {lastReportedModulesDigest, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
