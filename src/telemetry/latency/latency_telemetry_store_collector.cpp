#include "telemetry/latency/latency_telemetry_store_collector.h"

#include <exception>
#include <span>
#include <system_error>
#include <utility>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/while_alive.h"
#include "platform/appkit/ns_application.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/time_zone.h"
#include "preferences/preference_observer.h"
#include "telemetry/latency/latency_telemetry_keys.h"
#include "telemetry/latency/latency_telemetry_sample_updates.h"
#include "telemetry/latency/latency_telemetry_store_key.h"

namespace quillet {

namespace {

using namespace LatencyTelemetry;

PreferenceObserver<bool>& collectionSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::collectionEnabled, true);
    return *observer;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) key += '|';
        key += parts[i];
    }
    return key;
}

}  // namespace

LatencyTelemetryStoreCollector::LatencyTelemetryStoreCollector(std::filesystem::path fileURL, KeySource storeKey,
                                                               std::function<bool()> collectionGate,
                                                               LatencyTelemetry::EventSink eventSink)
    : LatencyTelemetryCollector(std::move(collectionGate), std::move(eventSink)),
      fileURL_(std::move(fileURL)),
      storeKey_(std::move(storeKey)) {}

std::shared_ptr<LatencyTelemetryStoreCollector> LatencyTelemetryStoreCollector::make(
    std::filesystem::path fileURL, bool startMaintenance, std::function<bool()> collectionGate,
    LatencyTelemetry::EventSink eventSink, KeySource storeKey) {
    auto collector = std::shared_ptr<LatencyTelemetryStoreCollector>(new LatencyTelemetryStoreCollector(
        std::move(fileURL), std::move(storeKey), std::move(collectionGate), std::move(eventSink)));
    // Before anyone can reach it, so no other job races the load.
    collector->load();
    if (startMaintenance) {
        collector->scheduleMaintenance(kFirstPassDelay);
        collector->observeApplicationWillTerminate();
    }
    return collector;
}

LatencyTelemetryStoreCollector::~LatencyTelemetryStoreCollector() {
    // The passes and delayed saves hold the collector weakly and end with it; the executor
    // discards what it has not run.
    NSNotificationCenter::defaultCenter().removeObserver(applicationWillTerminateObserver_);
}

std::optional<std::filesystem::path> LatencyTelemetryStoreCollector::storeURL() {
    const std::string& identifier = Bundle::main().bundleIdentifier();
    if (identifier.empty()) return std::nullopt;
    const auto folders = FileManager::defaultManager().urls(SearchPathDirectory::applicationSupport);
    if (folders.empty()) return std::nullopt;
    const std::filesystem::path folder = folders.front() / identifier;
    // A folder that cannot be made shows as the first save's failure.
    (void)createDirectories(folder, 0700);
    return folder / std::string(Keys::storeFileName);
}

bool LatencyTelemetryStoreCollector::defaultCollectionGate() {
    return collectionSetting().value() && !AnalyticsPreferenceKeys::analyticsDisabledObserver().value();
}

void LatencyTelemetryStoreCollector::defaultEventSink(const std::string& event, const JSONValue::Object& attributes) {
    AnalyticsWrapper::Attributes converted;
    for (const auto& [key, value] : attributes) converted.emplace(key, value);
    mainQueue().enqueue([event, converted = std::move(converted)] {
        AnalyticsWrapper::logEvent(event, converted, AnalyticsWrapper::Flags(), 1.0);
    });
}

std::optional<Bytes> LatencyTelemetryStoreCollector::defaultStoreKey() { return LatencyTelemetryStoreKey::key(); }

void LatencyTelemetryStoreCollector::load() {
    const auto sealed = readFile(fileURL_);
    if (!sealed) return;
    const std::optional<Bytes> key = storeKey_ ? storeKey_() : std::nullopt;
    // The secret store may answer later: until then the file is kept as it is, to be read then.
    if (!key) {
        fileLeftUnread_ = true;
        return;
    }
    store_ = opened(*sealed, *key);
}

LatencyTelemetry::Store LatencyTelemetryStoreCollector::opened(const Bytes& sealed, const Bytes& key) {
    const std::optional<Bytes> plain = aesOpen(key, sealed);
    if (!plain) return Store();
    // Damaged, cut short or sealed under another key: an empty store, replaced by the next save.
    try {
        return Store::parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    } catch (const std::exception&) {
        return Store();
    }
}

bool LatencyTelemetryStoreCollector::readFileLeftUnread() {
    if (!fileLeftUnread_) return true;
    const std::optional<Bytes> key = storeKey_ ? storeKey_() : std::nullopt;
    if (!key) return false;
    fileLeftUnread_ = false;
    // Gone meanwhile: nothing to keep.
    const auto sealed = readFile(fileURL_);
    if (!sealed) return true;
    // What the file held comes first; what was recorded since adds to it.
    Store merged = opened(*sealed, *key);
    merged.merge(store_);
    store_ = std::move(merged);
    return true;
}

void LatencyTelemetryStoreCollector::record(Family family, const std::vector<std::string>& bucketParts,
                                            const BucketUpdate& update) {
    executor_.enqueue(
        whileAlive(weak_from_this(), [family, key = joined(bucketParts), update](LatencyTelemetryStoreCollector& self) {
            self.recordOnExecutor(family, key, update);
        }));
}

void LatencyTelemetryStoreCollector::recordPromptLoadWork(const PromptLoadWork& work) {
    record(Family::reuse, {"all"}, promptLoadWorkUpdate(work));
}

void LatencyTelemetryStoreCollector::recordCycle(const CycleSample& sample) {
    record(Family::cycle, {sample.appSegment, std::string(Signposts::label(sample.outcome))}, cycleUpdate(sample));
}

void LatencyTelemetryStoreCollector::recordPromptLoad(const GenerationSample& sample, bool cancelled) {
    std::vector<std::string> parts = {
        std::string(rawValue(sample.reuseKind)), std::string(decodedTokenClass(sample.decodedTokens)),
        std::string(powerLabel(sample.onBattery)), std::string(thermalLabel(sample.thermalThrottled))};
    // The model-load record is settled first, on the executor like the sample, so that the two
    // keep their order against the records around them. A cancelled run has no first-generation
    // figures to give it.
    executor_.enqueue(
        whileAlive(weak_from_this(), [sample, cancelled, key = joined(parts)](LatencyTelemetryStoreCollector& self) {
            if (sample.isFirstGenerationAfterModelLoad) {
                if (cancelled)
                    self.emitPendingModelLoad(std::nullopt, std::nullopt);
                else
                    self.emitPendingModelLoad(sample.promptTokensTotal, sample.promptLoadMs + sample.beamDecodeMs);
            }
            self.recordOnExecutor(Family::generation, key, generationUpdate(sample, cancelled));
        }));
}

void LatencyTelemetryStoreCollector::recordGeneration(double ms) {
    record(Family::generation, {"counters"}, generationDurationUpdate(ms));
}

void LatencyTelemetryStoreCollector::recordPreload(const std::string& kind, double waitedMs, bool wasReady,
                                                   double decodeMs, double ageMs) {
    // A ready preload was not waited for: the decode it hid is all of its decode.
    const std::optional<double> wait = wasReady ? std::nullopt : std::optional<double>(waitedMs);
    record(Family::preload, {"all"}, preloadUpdate(kind, wait, decodeMs, ageMs));
}

void LatencyTelemetryStoreCollector::recordActivation(const ActivationSample& sample) {
    record(Family::activation, {sample.appSegment, sample.ocrOutcome}, activationUpdate(sample));
}

void LatencyTelemetryStoreCollector::recordActivationLatency(double ms, const std::string& appSegment,
                                                             const std::string& ocrOutcome, bool modelColdLoad) {
    // A cold model load's wait is the load's, not the activation's: counted, not timed.
    record(Family::activation, {appSegment, ocrOutcome}, activationLatencyUpdate(modelColdLoad, ms));
}

void LatencyTelemetryStoreCollector::recordActivationOutcome(double ms, const std::string& appSegment,
                                                             const std::string& ocrOutcome) {
    record(Family::activation, {appSegment, ocrOutcome}, activationOutcomeUpdate(ms));
}

void LatencyTelemetryStoreCollector::recordInsertion(const InsertionSample& sample) {
    record(Family::insertion, {sample.appSegment}, insertionUpdate(sample));
}

void LatencyTelemetryStoreCollector::recordExtraction(const ExtractionSample& sample) {
    record(Family::extraction,
           {sample.appSegment, std::string(rawValue(sample.path)),
            std::string(fieldSizeClass(sample.fieldCharacterCount))},
           extractionUpdate(sample));
}

void LatencyTelemetryStoreCollector::recordTerminalExtraction(const std::string& appSegment, double ms) {
    record(Family::extraction, {appSegment, "termPage", "all"}, terminalExtractionUpdate(ms));
}

void LatencyTelemetryStoreCollector::recordOnExecutor(Family family, const std::string& bucketKey,
                                                      const BucketUpdate& update) {
    if (!isCollectionEnabled()) return;
    const std::optional<Configuration> configuration = currentConfiguration();
    if (!configuration) return;
    DayAggregate& day = store_.days[dayKey()];
    // A context keeps the envelope it was made with; samples change it in place.
    auto context = day.contexts.find(configuration->hash);
    if (context == day.contexts.end())
        context = day.contexts
                      .emplace(configuration->hash, ConfigContext{.envelope = configuration->envelope, .families = {}})
                      .first;
    context->second.updateFamily(family, bucketKey, update);
    isDirty_ = true;
    scheduleSave();
}

void LatencyTelemetryStoreCollector::scheduleSave() {
    if (saveScheduled_) return;
    saveScheduled_ = true;
    executor_.enqueueAfter(kSaveDelay,
                           whileAlive(weak_from_this(), [](LatencyTelemetryStoreCollector& self) { self.save(); }));
}

void LatencyTelemetryStoreCollector::save() {
    if (!isDirty_) return;
    // Dropped, not cancelled: a delayed save still waiting later finds nothing to write.
    saveScheduled_ = false;
    std::string failure;
    try {
        // A file never read for want of a key is never replaced: it is read and merged first.
        if (!readFileLeftUnread()) {
            failure = "encryptionFailed";
        } else {
            std::size_t leftOut = 0;
            const std::string text = store_.serialized(&leftOut);
            if (leftOut > 0 && !std::exchange(unwritableContextLogged_, true)) {
                Log::log(LogLevel::info, [&] {
                    return "Latency telemetry left " + std::to_string(leftOut) +
                           " configuration(s) out of its file: their envelope cannot be written";
                });
            }
            const std::optional<Bytes> key = storeKey_ ? storeKey_() : std::nullopt;
            const std::optional<Bytes> sealed =
                key ? aesSeal(*key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
                    : std::nullopt;
            if (!sealed) {
                failure = "encryptionFailed";
            } else if (const std::error_code error = atomicWrite(fileURL_, *sealed, 0600)) {
                failure = error.message();
            }
        }
    } catch (const std::exception& error) {
        failure = std::string("encoding failed: ") + error.what();
    }
    if (failure.empty()) {
        isDirty_ = false;
        encryptionFailureLogged_ = false;
        return;
    }
    // Without a key every minute fails alike until the secret store answers again: said once.
    const bool repeated = failure == "encryptionFailed" && std::exchange(encryptionFailureLogged_, true);
    if (!repeated) Log::log(LogLevel::info, [&] { return "Failed to save latency telemetry: " + failure; });
    scheduleSave();
}

std::string LatencyTelemetryStoreCollector::dayKey() {
    const Date now = Date::now();
    if (cachedDayKey_ && now.timeIntervalSince(cachedDayKey_->computedAt) < kDayKeyLifetime) return cachedDayKey_->key;
    cachedDayKey_ = CachedDayKey{SharedDateFormatters::dayKey().string(now), now};
    return cachedDayKey_->key;
}

void LatencyTelemetryStoreCollector::maintenancePass() {
    // The finished days of a file read late are reported like the others.
    (void)readFileLeftUnread();
    // Today in the zone the machine is in now.
    (void)TimeZone::followHostZoneChange();
    cachedDayKey_.reset();
    const std::string today = dayKey();
    const RollUpResult result = rollUp(store_, today, Date::now(), collectionGate(), eventSink());
    if (result.isDirty) isDirty_ = true;
    save();
}

void LatencyTelemetryStoreCollector::scheduleMaintenance(Duration delay) {
    // On the continuous clock, so time asleep counts; held weakly, so a released collector
    // runs no further pass.
    executor_.enqueueAfter(delay, whileAlive(weak_from_this(), [](LatencyTelemetryStoreCollector& self) {
                               self.maintenancePass();
                               self.scheduleMaintenance(kPassInterval);
                           }));
}

void LatencyTelemetryStoreCollector::observeApplicationWillTerminate() {
    // Delivered on the posting thread. The save runs on the executor and is waited for, at
    // most kTerminationFlushWait, so that the last minute of samples reaches the file before
    // the process ends; one still running then finishes if the process lives on.
    applicationWillTerminateObserver_ = NSNotificationCenter::defaultCenter().addObserver(
        NSApplicationWillTerminateNotification, nullptr, nullptr,
        whileAlive(weak_from_this(),
                   [](LatencyTelemetryStoreCollector& self, const NSNotification&) { self.flush(); }));
}

void LatencyTelemetryStoreCollector::flush() {
    (void)executor_.syncFor(kTerminationFlushWait, [self = shared_from_this()] { self->save(); });
}

LatencyTelemetry::Store LatencyTelemetryStoreCollector::storeSnapshot() const {
    return executor_.sync([this] { return store_; });
}

bool LatencyTelemetryStoreCollector::isDirty() const {
    return executor_.sync([this] { return isDirty_; });
}

}  // namespace quillet
