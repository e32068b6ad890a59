/*
 * Sends the usage events and the event-tap report from the main queue. start arms a one-shot timer
 * and queues the first two events; each firing queues the next ones and arms the timer again. The
 * event bodies are const methods run as separate tasks, and the two retention events build a new
 * attribute map from preferences, system facts and the installed sources each time. The sources
 * are shared by all instances, while timer, state and interval belong to one instance.
 */
#include "analytics/retention_heartbeat.h"

#include <cmath>
#include <map>
#include <utility>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_wrapper.h"
#include "diagnostics/systemfacts/event_tap_table_inspector.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/concurrency/timer.h"
#include "platform/system/bundle.h"
#include "platform/system/process_info.h"
#include "platform/system/sysctl.h"
#include "platform/system/time_zone.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// Stands in for a missing text value, so that the row is still sent and differs from one left out.
constexpr std::string_view kNil = "(nil)";

RetentionHeartbeat::Sources& installedSources() {
    static RetentionHeartbeat::Sources sources;
    return sources;
}

// A key that is missing and a value that is not a string both give the placeholder.
std::string infoString(std::string_view key) {
    const auto value = Bundle::main().objectForInfoDictionaryKey(key);
    if (value) {
        if (const auto* text = value->getIf<std::string>()) return *text;
    }
    return std::string(kNil);
}

std::string hardwareModel() {
    const int mib[] = {CTL_HW, HW_MODEL};
    const auto value = sysctl(mib);
    return value ? value->string() : std::string(kNil);
}

// Gives 0 when the query fails or its result does not read as a 64-bit integer.
std::int64_t memorySize() {
    const int mib[] = {CTL_HW, HW_MEMSIZE};
    const auto value = sysctl(mib);
    if (!value) return 0;
    return static_cast<std::int64_t>(value->integer<std::uint64_t>().value_or(0));
}

}  // namespace

RetentionHeartbeat::~RetentionHeartbeat() {
    // The timer's callback holds a plain this pointer, so the timer must not outlive the object.
    if (heartbeatTimer_) heartbeatTimer_->invalidate();
}

RetentionHeartbeat& RetentionHeartbeat::shared() {
    // Being never deleted, it stays valid for queued tasks and timer callbacks that hold its plain
    // pointer, also while statics are destroyed at exit.
    static RetentionHeartbeat* heartbeat = new RetentionHeartbeat();  // lives for the process
    return *heartbeat;
}

RetentionHeartbeat::Sources RetentionHeartbeat::installSources(Sources sources) {
    // Handing back the old set lets a caller restore it later.
    return std::exchange(installedSources(), std::move(sources));
}

double RetentionHeartbeat::heartbeatInterval() {
    // The value is kept after the first read, so a preference changed later has no effect on this
    // object.
    if (!interval_) {
        const auto stored =
            MainAppPreferences::sharedInstance().storedDouble(AnalyticsPreferenceKeys::heartbeatInterval);
        // 0 or a negative interval would re-arm at once, for ever.
        interval_ = stored && std::isfinite(*stored) && *stored > 0 ? *stored : kDefaultInterval;
    }
    return *interval_;
}

void RetentionHeartbeat::start() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Tests whether a state was set, not whether it is true. None means not started, true running,
    // false stopped; a stopped object therefore returns here as well.
    if (enabled_) return;
    enabled_ = true;
    // Must come before the events: without a stored date collectEnvironmentAttributes returns an
    // empty map.
    recordFirstLaunchDate();
    scheduleTimer();
    if (*enabled_) spawnOnMain(&RetentionHeartbeat::sendLaunchEvent);
    if (*enabled_) spawnOnMain(&RetentionHeartbeat::sendHeartbeatEvent);
}

void RetentionHeartbeat::stop() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Events already queued still run; this state keeps a firing from queuing more.
    enabled_ = false;
    if (heartbeatTimer_) heartbeatTimer_->invalidate();
    heartbeatTimer_.reset();
}

void RetentionHeartbeat::heartbeatTimerFired() {
    if (enabled_.value_or(false)) spawnOnMain(&RetentionHeartbeat::sendHeartbeatEvent);
    if (enabled_.value_or(false)) spawnOnMain(&RetentionHeartbeat::reportEventTapLeak);
    // The timer fires once, so it is armed again here. The interval counts from the actual firing:
    // one that comes late is followed by a full interval, not by a burst that catches up.
    scheduleTimer();
}

// Runs the given event method in a later turn of the main queue, so the caller goes on before the
// attributes are collected.
void RetentionHeartbeat::spawnOnMain(void (RetentionHeartbeat::*body)() const) {
    // Nothing waits for the event; the task runs on by itself.
    (void)Task<void>::spawn(mainQueue(), [this, body]() -> Task<void> {
        (this->*body)();
        co_return;
    });
}

void RetentionHeartbeat::scheduleTimer() {
    // Drops a timer that is still pending, so at most one is armed for this object.
    if (heartbeatTimer_) heartbeatTimer_->invalidate();
    const auto interval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(heartbeatInterval()));
    // The common modes include the modal panel mode, so an open dialog does not hold the heartbeat
    // back.
    heartbeatTimer_ = Timer::scheduled(mainQueue(), interval, false, kCFRunLoopCommonModes, std::chrono::seconds(30),
                                       [this](Timer&) { heartbeatTimerFired(); });
}

void RetentionHeartbeat::recordFirstLaunchDate() const {
    const auto& preferences = MainAppPreferences::sharedInstance();
    // A date that is already stored wins, which keeps the first one across launches.
    if (preferences.storedDate(PreferenceKeys::firstLaunchDate)) return;
    preferences.setDate(Date::now(), PreferenceKeys::firstLaunchDate);
}

// Builds the rows in one pass on the calling thread. Text rows without a value carry the
// placeholder; optional switches, numbers and statistics are left out instead.
AnalyticsAttributes RetentionHeartbeat::collectEnvironmentAttributes() const {
    const auto firstLaunch = MainAppPreferences::sharedInstance().storedDate(PreferenceKeys::firstLaunchDate);
    // No date means no attributes at all, not a map that lacks one row.
    if (!firstLaunch) return {};
    const Sources& sources = installedSources();
    AnalyticsAttributes a;
    auto put = [&](std::string_view key, AnalyticsValue value) {
        a.insert_or_assign(std::string(key), std::move(value));
    };

    put(Keys::firstLaunchDate, *firstLaunch);
    const TimeZone zone = TimeZone::current();
    put(Keys::timeZone, zone.identifier());
    put(Keys::timeZoneOffset, zone.secondsFromGMT(Date::now()));
    const std::string& bundleIdentifier = Bundle::main().bundleIdentifier();
    put(Keys::bundleIdentifier, bundleIdentifier.empty() ? std::string(kNil) : bundleIdentifier);
    put(Keys::appVersion, infoString("CFBundleShortVersionString"));
    put(Keys::appBuild, infoString("CFBundleVersion"));
    put(Keys::hardwareModel, hardwareModel());
    put(Keys::cpuType, SystemProperties::cpuTypeName());
    const auto os = ProcessInfo::processInfo().operatingSystemVersion();
    put(Keys::osVersion, SystemProperties::versionString(os.majorVersion, os.minorVersion, os.patchVersion));
    put(Keys::osMarketingVersion, SystemProperties::osVersionString());
    put(Keys::accessibilityTrusted, AXIsProcessTrustedWithOptions(false));
    put(Keys::screenCaptureAllowed, CGPreflightScreenCaptureAccess());
    // An unset std::function tests false; calling it would throw std::bad_function_call. The same
    // check guards each source below.
    if (sources.trainingDataEnabled) put(Keys::trainingDataEnabled, sources.trainingDataEnabled());
    if (sources.usePreviousInputs) put(Keys::usePreviousInputs, sources.usePreviousInputs());
    if (sources.showStatusItem) put(Keys::showStatusItem, sources.showStatusItem());
    if (sources.personalizationStrength) put(Keys::personalizationStrength, sources.personalizationStrength());
    const auto localizations = Bundle::main().preferredLocalizations();
    put(Keys::localization, localizations.empty() ? std::string(kNil) : localizations.front());
    const auto language = SystemProperties::preferredLanguages();
    // Keeps the part before the first hyphen: "en-GB" gives "en". Without a hyphen find returns
    // npos and substr keeps the whole text.
    put(Keys::language, language ? language->substr(0, language->find('-')) : std::string(kNil));

    std::optional<Sources::DefaultModel> model;
    if (sources.defaultModel) model = sources.defaultModel();
    put(Keys::modelIdentifier, model ? model->identifier : std::string(kNil));
    put(Keys::modelQuantization, model && model->quantization ? *model->quantization : std::string(kNil));
    put(Keys::modelKey, model ? model->key : std::string(kNil));
    // The comparison needs both keys; with one source unset the row is left out, as false would
    // claim a match.
    if (model && sources.recommendedModelKey) {
        put(Keys::modelDiffersFromRecommendation, model->key != sources.recommendedModelKey());
    }
    if (model && model->size) {
        const double mebibytes = static_cast<double>(*model->size) / (1024.0 * 1024.0);
        // Rounds to the nearest 100 MiB: 1107409248 bytes are 1056.1 MiB, 10.56 hundreds, so 1100
        // is sent. A size below 50 MiB gives 0.
        put(Keys::modelSizeMiB, static_cast<std::int64_t>(std::round(mebibytes / 100) * 100));
    }
    put(Keys::memorySize, memorySize());
    // Parsing comes before both put calls, so a failure there cannot leave one chip row without
    // the other.
    try {
        const auto chip = SystemProperties::parseAppleSiliconInfo();
        put(Keys::chipGeneration, chip.generation);
        put(Keys::chipVariant, chip.variant.name());
    } catch (const std::exception&) {
        // Not a chip description that parses: both rows stay out.
    }

    std::optional<Sources::Last30DaysStats> stats;
    if (sources.last30DaysStats) stats = sources.last30DaysStats();
    if (stats) {
        const std::int64_t c = stats->completionCount, w = stats->wordCountTotal;
        const std::int64_t l = stats->wordCountAboveLengthThreshold, k = stats->characterCount;
        const std::int64_t d = stats->activeDayCount;
        // Whole-number division: 900 words on 7 days give 128. Without the check, no active day
        // would divide by zero.
        const std::int64_t perDay = d < 1 ? 0 : w / d;
        const double m = stats->medianDailyWords;
        auto log = [](double x) { return AnalyticsWrapper::roundNumberToLogScale(x); };
        put(Keys::completionsLog, log(static_cast<double>(c)));
        put(Keys::wordsLog, log(static_cast<double>(w)));
        put(Keys::longWordsLog, log(static_cast<double>(l)));
        put(Keys::charactersLog, log(static_cast<double>(k)));
        // With no active day the row is 0 directly, without a call to the scale function.
        put(Keys::wordsPerActiveDayLog, d < 1 ? 0.0 : log(static_cast<double>(perDay)));
        put(Keys::medianDailyWordsLog, log(m));
        put(Keys::completions, AnalyticsWrapper::roundedCount(c));
        put(Keys::words, AnalyticsWrapper::roundedCount(w));
        put(Keys::longWords, AnalyticsWrapper::roundedCount(l));
        put(Keys::characters, AnalyticsWrapper::roundedCount(k));
        put(Keys::wordsPerActiveDay, AnalyticsWrapper::roundedCount(perDay));
        // The cast drops the fraction before rounding, so a median of 110.5 counts as 110; the log
        // row above uses the full value.
        put(Keys::medianDailyWords, AnalyticsWrapper::roundedCount(static_cast<std::int64_t>(m)));
        put(Keys::activeDays, d);
    }
    return a;
}

void RetentionHeartbeat::sendLaunchEvent() const {
    AnalyticsWrapper::logEvent("Retention.Launch", collectEnvironmentAttributes(), AnalyticsWrapper::Flags(), 1.0);
}

void RetentionHeartbeat::sendHeartbeatEvent() const {
    AnalyticsWrapper::logEvent("Retention.Heartbeat", collectEnvironmentAttributes(), AnalyticsWrapper::Flags(), 1.0);
}

void RetentionHeartbeat::reportEventTapLeak() const {
    // Read once, so the limit used for the query is the one sent with the report.
    const std::int64_t threshold = EventTapTableInspector::leakThreshold();
    const auto leaking = EventTapTableInspector::summary(threshold);
    // Without an application over the limit no event is sent, so the event itself signals a leak.
    if (leaking.empty()) return;
    std::map<std::string, std::int64_t> totals, disabled;
    for (const auto& app : leaking) {
        // Both maps use the application's identifier as key, so a total and its disabled share can
        // be matched up.
        totals[app.identifier] = app.total();
        disabled[app.identifier] = app.disabledCount;
    }
    AnalyticsWrapper::logEvent(
        "Diagnostics.EventTapLeak",
        AnalyticsAttributes{{std::string(Keys::tapTotals), totals},
                            {std::string(Keys::disabledTaps), disabled},
                            {std::string(Keys::threshold), threshold},
                            {std::string(Keys::applicationCount), static_cast<std::int64_t>(leaking.size())}},
        AnalyticsWrapper::Flags(), 1.0);
}

}  // namespace quillet
