// The preference keys of analytics. Stored settings are found by their key: never rename one.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"

namespace quillet {

struct AnalyticsPreferenceKeys {
    // Bool, default false: the person switched analytics, crash reporting and the latency
    // telemetry off.
    static constexpr std::string_view analyticsDisabled = "AnalyticsWrapper_analyticsDisabled";
    // Bool: the console adapter writes every event to the log (read once per process).
    static constexpr std::string_view consoleAdapterEnabled = "AnalyticsWrapper_consoleAdapterEnabled";
    // Bool, followed by an adapter's identifier: that adapter is never started nor added.
    static constexpr std::string_view adapterDisabledPrefix = "AnalyticsWrapper_adapterDisabled_";

    // The product adapter's tuning, each read once per process; a value that is not a finite
    // number above 0 counts as not stored. Doubles in seconds but the count.
    static constexpr std::string_view maxEventAge = "QuilletAnalyticsAdapter_maxEventAge";
    static constexpr std::string_view maxEventCount = "QuilletAnalyticsAdapter_maxEventCount";
    static constexpr std::string_view initialUploadDelay = "QuilletAnalyticsAdapter_initialUploadDelay";
    static constexpr std::string_view uploadInterval = "QuilletAnalyticsAdapter_uploadInterval";
    static constexpr std::string_view minimumRetryDelay = "QuilletAnalyticsAdapter_minimumRetryDelay";
    static constexpr std::string_view maximumRetryDelay = "QuilletAnalyticsAdapter_maximumRetryDelay";
    // String: the collection endpoint, in place of the build's.
    static constexpr std::string_view uploadEndpoint = "QuilletAnalyticsAdapter_uploadEndpoint";

    // Double, seconds: the crash reporter's hang timeout; any number but one above 0 switches
    // hang tracking off, and nothing stored tracks hangs in one launch in ten.
    static constexpr std::string_view appHangTimeout = "SentryAdapter_appHangTimeout";
    // String: "<ISO 8601 time or (nil)>, <event identifier>" of the last crash reported at start.
    static constexpr std::string_view crashRecord = "SentryAdapter_crashRecord";
    // Double, seconds between heartbeats (read once per process); a value that is not a finite
    // number above 0 counts as not stored.
    static constexpr std::string_view heartbeatInterval = "RetentionHeartbeat_heartbeatInterval";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {analyticsDisabled, OutsideInput::refused},  // consent
        {consoleAdapterEnabled, OutsideInput::refused}, {adapterDisabledPrefix, OutsideInput::refused, true},
        {maxEventAge, OutsideInput::refused},           {maxEventCount, OutsideInput::refused},
        {initialUploadDelay, OutsideInput::refused},    {uploadInterval, OutsideInput::refused},
        {minimumRetryDelay, OutsideInput::refused},     {maximumRetryDelay, OutsideInput::refused},
        {uploadEndpoint, OutsideInput::refused},        {appHangTimeout, OutsideInput::refused},
        {crashRecord, OutsideInput::refused},           {heartbeatInterval, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // The opt-out's observer on the shared store, made on first use; start-up, the latency
    // collector's gate and the General settings pane read it.
    static PreferenceObserver<bool>& analyticsDisabledObserver();
};

}  // namespace quillet
