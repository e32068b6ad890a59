// The process's latency collector: folds the records into the day's aggregates on an executor
// of its own, keeps them sealed in a file under Application Support (saved a minute after the
// first change and at quit), and rolls finished days up into report events every half hour.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "platform/concurrency/executor.h"
#include "platform/system/ns_notification_center.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_model.h"
#include "telemetry/latency/latency_telemetry_report.h"

namespace quillet {

class LatencyTelemetryStoreCollector final : public LatencyTelemetryCollector,
                                             public std::enable_shared_from_this<LatencyTelemetryStoreCollector> {
public:
    // The store key: none while there is none (a file then waits unread for one, saving fails).
    using KeySource = std::function<std::optional<Bytes>()>;

    static constexpr Duration kSaveDelay = std::chrono::seconds(60);
    static constexpr Duration kFirstPassDelay = std::chrono::seconds(15);
    static constexpr Duration kPassInterval = std::chrono::seconds(1800);
    static constexpr double kDayKeyLifetime = 60;
    static constexpr Duration kTerminationFlushWait = std::chrono::seconds(2);

    // Loads the store at once. With maintenance: the passes from 15 s on and the flush at quit.
    // The gate and the sink are the base's.
    static std::shared_ptr<LatencyTelemetryStoreCollector> make(std::filesystem::path fileURL, bool startMaintenance,
                                                                std::function<bool()> collectionGate,
                                                                LatencyTelemetry::EventSink eventSink,
                                                                KeySource storeKey = defaultStoreKey);
    ~LatencyTelemetryStoreCollector() override;

    // Application Support / the bundle identifier (made 0700) / the store file; none without
    // either.
    static std::optional<std::filesystem::path> storeURL();
    // On while the collection setting is on and the person has not opted out, read each call.
    static bool defaultCollectionGate();
    // Hands the event to analytics in a main-queue task of its own and returns at once.
    static void defaultEventSink(const std::string& event, const JSONValue::Object& attributes);
    // The build's QUILLET_TELEMETRY_STORE_KEY, else this installation's key from the secret
    // store.
    static std::optional<Bytes> defaultStoreKey();

    // Hops to the collector's executor; dropped while the gate is closed or before the first
    // envelope.
    void record(LatencyTelemetry::Family family, const std::vector<std::string>& bucketParts,
                const LatencyTelemetry::BucketUpdate& update) override;

    // ---- The record operations: each computes its bucket and update and ends in `record` -------
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork& work) override;
    void recordCycle(const LatencyTelemetry::CycleSample& sample) override;
    void recordPromptLoad(const LatencyTelemetry::GenerationSample& sample, bool cancelled) override;
    void recordGeneration(double ms) override;
    void recordPreload(const std::string& kind, double waitedMs, bool wasReady, double decodeMs, double ageMs) override;
    void recordActivation(const LatencyTelemetry::ActivationSample& sample) override;
    void recordActivationLatency(double ms, const std::string& appSegment, const std::string& ocrOutcome,
                                 bool modelColdLoad) override;
    void recordActivationOutcome(double ms, const std::string& appSegment, const std::string& ocrOutcome) override;
    void recordInsertion(const LatencyTelemetry::InsertionSample& sample) override;
    void recordExtraction(const LatencyTelemetry::ExtractionSample& sample) override;
    void recordTerminalExtraction(const std::string& appSegment, double ms) override;

    // Saves on the executor and waits for it, at most kTerminationFlushWait: the quit's flush,
    // and the shutdown's however the program ends. Any thread but the executor's.
    void flush();

    // ---- On the collector's executor ----------------------------------------------------------
    // Writes the store when it holds unsaved changes; a failure tries again a minute later.
    void save();
    // Today's key, formatted at most once a minute.
    std::string dayKey();
    // Reports and removes finished days, drops old ones, and saves.
    void maintenancePass();

    const Executor& executor() const { return executor_; }
    // What the store holds and whether it is unsaved, read on the executor (tests, diagnostics).
    LatencyTelemetry::Store storeSnapshot() const;
    bool isDirty() const;

private:
    LatencyTelemetryStoreCollector(std::filesystem::path fileURL, KeySource storeKey,
                                   std::function<bool()> collectionGate, LatencyTelemetry::EventSink eventSink);

    void load();
    // The store the sealed bytes hold; empty when they do not open with the key or do not parse.
    static LatencyTelemetry::Store opened(const Bytes& sealed, const Bytes& key);
    // Reads and merges the file that the load had to leave unread for want of a key, once a
    // key answers; false while it is still unread.
    bool readFileLeftUnread();
    void recordOnExecutor(LatencyTelemetry::Family family, const std::string& bucketKey,
                          const LatencyTelemetry::BucketUpdate& update);
    void scheduleSave();
    void scheduleMaintenance(Duration delay);
    void observeApplicationWillTerminate();

    SerialExecutor executor_{"LatencyTelemetryCollector"};
    const std::filesystem::path fileURL_;
    const KeySource storeKey_;
    // Executor-owned from here on.
    LatencyTelemetry::Store store_;
    bool isDirty_ = false;
    bool saveScheduled_ = false;
    // The file was there at the load but no key answered: it must not be replaced unread.
    bool fileLeftUnread_ = false;
    bool unwritableContextLogged_ = false;
    // The missing key's failure was logged; cleared by the next successful save.
    bool encryptionFailureLogged_ = false;
    struct CachedDayKey {
        std::string key;
        Date computedAt;
    };
    std::optional<CachedDayKey> cachedDayKey_;
    ObserverToken applicationWillTerminateObserver_;
};

}  // namespace quillet
