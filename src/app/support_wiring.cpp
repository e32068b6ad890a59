/*
 * Fills a struct of callables for the support diagnostics, each of which asks the owner of its
 * value when it is called. Nothing is read while the struct is built, so it can be installed
 * before the owners have their data, and each request sees the values of that moment. The lambdas
 * capture nothing and so hold no owner alive. The small helpers translate the statistics types
 * into the diagnostics' own.
 */
#include "app/support_wiring.h"

#include "analytics/analytics_preference_keys.h"
#include "analytics/device_identifier.h"
#include "app/start_telemetry.h"
#include "completion/manager/secure_input_incident_recorder.h"
#include "completion/manager/secure_input_monitor.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "storage/overrides/app_overrides_manager.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

namespace {

// Copies field by field with named initialisers, so the two structs may order their fields
// differently without mixing up the counts.
SupportDiagnosticsSources::Counts supportCounts(const CompletionStats::DayRecord::Stats& stats) {
    return {.wordCountAboveLengthThreshold = stats.wordCountAboveLengthThreshold,
            .wordCountTotal = stats.wordCountTotal,
            .characterCount = stats.characterCount};
}

// Short and long completions stay apart here; adding them up is left to the reader of the record.
SupportDiagnosticsSources::DayRecord supportDayRecord(const CompletionStats::DayRecord& record) {
    return {.shortCompletions = supportCounts(record.shortCompletions),
            .longCompletions = supportCounts(record.longCompletions)};
}

}  // namespace

SupportDiagnosticsSources supportDiagnosticsSources() {
    SupportDiagnosticsSources sources;
    sources.deviceIdentifier = [] { return deviceIdentifier(); };
    // The launch history: one "<date>, <version>/<build>" entry per build change.
    sources.installedVersions = [] {
        // A missing history, or a stored value that is not a string list, gives an empty list, so
        // the caller has no absent case to handle.
        return MainAppPreferences::sharedInstance()
            .storedStringList(OnboardingPreferenceKeys::launchedVersionHistory)
            .value_or(std::vector<std::string>{});
    };
    sources.firstLaunchDate = [] {
        return MainAppPreferences::sharedInstance().storedDate(PreferenceKeys::firstLaunchDate);
    };
    // The record is handed on as stored text, or nullopt if there is none; it is not parsed here.
    sources.lastCrash = [] {
        return MainAppPreferences::sharedInstance().storedString(AnalyticsPreferenceKeys::crashRecord);
    };
    sources.modelKey = [] { return ModelRepository::shared().defaultModel().key(); };
    sources.selectedAdapter = [] { return ModelRepository::selectedAdapter(); };
    sources.modelsFolder = [] { return ModelRepository::modelsDirectoryPath(); };
    sources.overridesSnapshot = [] { return AppOverridesManager::shared().overridesSnapshot(); };
    sources.secureInputReport = [] {
        auto& recorder = SecureInputIncidentRecorder::shared();
        recorder.supportSummary();
        SupportDiagnosticsSources::SecureInputReport report;
        // Each incident and each holder total becomes one finished line of text, in the order in
        // which the recorder returns them.
        for (const auto& incident : recorder.storedIncidents())
            report.incidents.push_back(incident.supportReportLine());
        for (const auto& total : recorder.storedHolderTotals()) report.holders.push_back(total.supportReportLine());
        return report;
    };
    // Only the glyphs of the shortcuts that are affected at the time of the call are passed on,
    // not the shortcut objects.
    sources.affectedAcceptShortcutGlyphs = [] {
        std::vector<std::string> glyphs;
        for (const auto& shortcut : SecureInputMonitor::allAffectedAcceptShortcuts())
            glyphs.push_back(shortcut.keyGlyph);
        return glyphs;
    };
    sources.secureInputOffendingAppName = [] { return SecureInputMonitor::currentStatus().offendingAppName; };
    sources.launchAtLogin = [] { return AutostartHelper::shared().shouldLaunchAtLogin(); };
    // Stays empty until a telemetry start has found a version text different from the stored one,
    // so a first start leaves it out.
    sources.lastOSUpdate = [] { return lastOperatingSystemChange(); };
    sources.last30DaysStats = []() -> std::optional<SupportDiagnosticsSources::Last30DaysStats> {
        const auto repository = CompletionStatsRepository::shared();
        // No repository is installed yet, or none at all: nullopt tells the caller to leave the
        // rows out, where zeros would claim a month without completions.
        if (!repository) return std::nullopt;
        const auto last30 = repository->last30DaysStats();
        return SupportDiagnosticsSources::Last30DaysStats{.aggregated = supportDayRecord(last30.aggregated),
                                                          .activeDayCount = last30.activeDayCount};
    };
    // Two cases end in nullopt: no repository, and a repository without a record for today. The
    // second can occur while the 30-day figures are present.
    sources.todayRecord = []() -> std::optional<SupportDiagnosticsSources::DayRecord> {
        const auto repository = CompletionStatsRepository::shared();
        if (!repository) return std::nullopt;
        const auto today = repository->todayRecord();
        if (!today) return std::nullopt;
        return supportDayRecord(*today);
    };
    return sources;
}

}  // namespace quillet
