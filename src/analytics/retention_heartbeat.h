// RetentionHeartbeat: tells the product's analytics that the application is installed and
// running. Its start records the first-launch date and sends "Retention.Launch" and a first
// "Retention.Heartbeat"; a one-shot timer then sends a heartbeat every interval (four hours by
// default) and reports applications that hold too many event taps. Main thread throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/analytics_value.h"

namespace quillet {

class Timer;

class RetentionHeartbeat {
public:
    // What later subsystems know; Application fills them, tests fake them. An unset source
    // leaves its rows out (a text row says "(nil)").
    struct Sources {
        struct DefaultModel {
            std::string identifier;
            std::optional<std::string> quantization;
            std::string key;
            std::optional<std::int64_t> size;  // bytes
        };
        // Summed over both lengths of completion, over the last 30 days.
        struct Last30DaysStats {
            std::int64_t completionCount = 0;
            std::int64_t wordCountTotal = 0;
            std::int64_t wordCountAboveLengthThreshold = 0;
            std::int64_t characterCount = 0;
            std::int64_t activeDayCount = 0;
            double medianDailyWords = 0;
        };

        std::function<bool()> trainingDataEnabled;
        std::function<bool()> usePreviousInputs;
        std::function<bool()> showStatusItem;
        std::function<std::int64_t()> personalizationStrength;  // its raw value
        std::function<DefaultModel()> defaultModel;
        // The key of the model the recommendation picks for this machine.
        std::function<std::string()> recommendedModelKey;
        // None: no statistics repository.
        std::function<std::optional<Last30DaysStats>()> last30DaysStats;
    };

    // The attribute and leak-report keys. Sent to the service: never rename one.
    struct Keys {
        static constexpr std::string_view firstLaunchDate = "firstLaunchDate";
        static constexpr std::string_view timeZone = "timeZone";
        static constexpr std::string_view timeZoneOffset = "timeZoneOffsetSeconds";
        static constexpr std::string_view bundleIdentifier = "bundleIdentifier";
        static constexpr std::string_view appVersion = "appVersion";
        static constexpr std::string_view appBuild = "appBuild";
        static constexpr std::string_view hardwareModel = "hardwareModel";
        static constexpr std::string_view cpuType = "cpuType";
        static constexpr std::string_view osVersion = "osVersion";
        static constexpr std::string_view osMarketingVersion = "osMarketingVersion";
        static constexpr std::string_view accessibilityTrusted = "accessibilityTrusted";
        static constexpr std::string_view screenCaptureAllowed = "screenCaptureAllowed";
        static constexpr std::string_view trainingDataEnabled = "trainingDataEnabled";
        static constexpr std::string_view usePreviousInputs = "usePreviousInputs";
        static constexpr std::string_view showStatusItem = "showStatusItem";
        static constexpr std::string_view personalizationStrength = "personalizationStrength";
        static constexpr std::string_view localization = "localization";
        static constexpr std::string_view language = "language";
        static constexpr std::string_view modelIdentifier = "defaultModelIdentifier";
        static constexpr std::string_view modelQuantization = "defaultModelQuantization";
        static constexpr std::string_view modelKey = "defaultModelKey";
        static constexpr std::string_view modelDiffersFromRecommendation = "defaultModelDiffersFromRecommendation";
        static constexpr std::string_view modelSizeMiB = "defaultModelSizeMiB";
        static constexpr std::string_view memorySize = "memorySize";
        static constexpr std::string_view chipGeneration = "chipGeneration";
        static constexpr std::string_view chipVariant = "chipVariant";
        static constexpr std::string_view completionsLog = "completions30dLog";
        static constexpr std::string_view wordsLog = "words30dLog";
        static constexpr std::string_view longWordsLog = "longWords30dLog";
        static constexpr std::string_view charactersLog = "characters30dLog";
        static constexpr std::string_view wordsPerActiveDayLog = "wordsPerActiveDay30dLog";
        static constexpr std::string_view medianDailyWordsLog = "medianDailyWords30dLog";
        static constexpr std::string_view completions = "completions30d";
        static constexpr std::string_view words = "words30d";
        static constexpr std::string_view longWords = "longWords30d";
        static constexpr std::string_view characters = "characters30d";
        static constexpr std::string_view wordsPerActiveDay = "wordsPerActiveDay30d";
        static constexpr std::string_view medianDailyWords = "medianDailyWords30d";
        static constexpr std::string_view activeDays = "activeDays30d";
        // The leak report.
        static constexpr std::string_view tapTotals = "tapTotals";
        static constexpr std::string_view disabledTaps = "disabledTaps";
        static constexpr std::string_view threshold = "threshold";
        static constexpr std::string_view applicationCount = "applicationCount";
    };

    static constexpr double kDefaultInterval = 14400;

    RetentionHeartbeat() = default;
    ~RetentionHeartbeat();
    RetentionHeartbeat(const RetentionHeartbeat&) = delete;
    RetentionHeartbeat& operator=(const RetentionHeartbeat&) = delete;

    static RetentionHeartbeat& shared();

    // The sources the attribute map reads; returns the ones it replaces.
    static Sources installSources(Sources sources);

    // Only the first call acts.
    void start();
    void heartbeatTimerFired();
    // Termination: no heartbeat fires while the process ends, and a later start does nothing.
    void stop();

    // Read once, at first use; a value that is not a finite number above 0 counts as not stored.
    double heartbeatInterval();
    AnalyticsAttributes collectEnvironmentAttributes() const;
    void recordFirstLaunchDate() const;
    void sendLaunchEvent() const;
    void sendHeartbeatEvent() const;
    void reportEventTapLeak() const;
    bool hasStarted() const { return enabled_.has_value(); }
    const std::shared_ptr<Timer>& heartbeatTimer() const { return heartbeatTimer_; }

private:
    void scheduleTimer();
    void spawnOnMain(void (RetentionHeartbeat::*body)() const);

    std::shared_ptr<Timer> heartbeatTimer_;
    std::optional<bool> enabled_;
    std::optional<double> interval_;
};

}  // namespace quillet
