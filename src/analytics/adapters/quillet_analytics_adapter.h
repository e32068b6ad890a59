// QuilletAnalyticsAdapter: the product's own analytics back end. It holds every event to its
// limits, keeps the events in a queue bounded by age and number, carries the queue across
// launches in a sealed store file, and uploads the whole queue as one sealed POST, one request
// at a time, backing off after failures by "Retry-After" or exponentially with jitter.
//
// Uploads need the service's sealing key and an endpoint (https, or http to the loopback
// address). Without the key the queue is still kept and sealed, under a key of this
// installation from the secret store, and nothing is sent.
//
//   AnalyticsWrapper::addAdapter(QuilletAnalyticsAdapter::shared());   // starts it
//   QuilletAnalyticsAdapter::shared()->uploadIfPossible();
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analytics_adapter.h"
#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/identifiers/uuid.h"
#include "foundation/json/json_value.h"
#include "foundation/locked.h"
#include "foundation/observer_list.h"
#include "platform/concurrency/clock.h"
#include "platform/net/url.h"

namespace quillet {

class PreferencesHolder;
class Timer;
class URLSession;
struct HTTPURLResponse;

class QuilletAnalyticsAdapter final : public AnalyticsAdapter,
                                      public std::enable_shared_from_this<QuilletAnalyticsAdapter> {
public:
    // The store's file, in <Caches>/<bundle identifier>/.
    static constexpr const char kStoreFileName[] = "analytics-queue.sealed";

    // Facts about the device and the build, attached to every event.
    struct Metadata {
        std::optional<std::string> deviceGUID;
        std::optional<std::string> environment;  // "beta" or "prod"
        bool isDebug = false;
        std::optional<std::string> bundleID;
        std::optional<std::string> bundleVersion;
        std::optional<std::string> shortVersion;
        std::optional<std::string> osType;
        std::optional<std::string> osVersion;
        std::optional<std::string> deviceModel;
        std::optional<std::string> architecture;

        // This process's; a fact that cannot be read stays absent.
        static Metadata current();
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };

    // One queued event.
    struct Event {
        UUID uuid;
        Date timestamp;
        std::string name;
        Metadata metadata;
        std::int64_t timezoneOffset = 0;  // seconds east of UTC when it was queued
        std::optional<std::string> userID;
        std::optional<JSONValue::Object> attributes;

        friend bool operator==(const Event&, const Event&) = default;
    };

    struct UploadThrottleState {
        std::int64_t consecutiveFailures = 0;
        // On the continuous clock, so that a change of the wall clock neither stretches nor
        // skips a wait.
        std::optional<Clock::time_point> nextAttemptAllowedAt;
        bool isUploading = false;
    };

    // The bounds of the queue and the timing of uploads. A stored tuning value that is not a
    // finite number above 0 counts as not stored.
    struct Tuning {
        double maxEventAge = 604800;  // seconds, either side of now
        std::int64_t maxEventCount = 1000;
        double initialUploadDelay = 15;
        double uploadInterval = 120;
        double minimumRetryDelay = 30;
        double maximumRetryDelay = 3600;

        static Tuning fromPreferences(const PreferencesHolder& preferences);
    };

    struct Configuration {
        // The service's AES key (16, 24 or 32 bytes); none: this installation's own, no uploads.
        std::optional<Bytes> sealingKey;
        // None, or one that is neither https nor loopback http: no uploads.
        std::optional<URL> endpoint;
        // None: the queue lives in memory only.
        std::optional<std::filesystem::path> storageURL;
        Tuning tuning;
        // None: URLSession::shared().
        std::shared_ptr<URLSession> session;

        // The build's key and endpoint (the stored endpoint preference first), the store in
        // the caches folder (created here), the stored tuning values. What shared() uses.
        static Configuration fromBuild();
    };

    // The process's adapter over Configuration::fromBuild(), made on first use.
    static const std::shared_ptr<QuilletAnalyticsAdapter>& shared();
    static std::shared_ptr<QuilletAnalyticsAdapter> make(Configuration configuration);

    ~QuilletAnalyticsAdapter() override;
    QuilletAnalyticsAdapter(const QuilletAnalyticsAdapter&) = delete;
    QuilletAnalyticsAdapter& operator=(const QuilletAnalyticsAdapter&) = delete;

    // ---- AnalyticsAdapter ----
    std::string identifier() const override { return "quillet"; }
    // Main thread. Enables the adapter, replaces the queue by the stored one, listens for the
    // will-terminate notification (once), restarts the upload timer and asks for a first
    // upload a little later. The device GUID reaches the events through the metadata.
    void start(const std::optional<std::string>& deviceGUID) override;
    // Main thread. Off stops the timer, empties the queue and deletes the store file.
    void setEnabled(bool on) override;
    // Any thread; never fails. Queues the event with the diagnostics of its cuts.
    void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                  AnalyticsWrapper::Flags flags) override;

    // ---- Uploads ----
    // Any thread; returns at once. Sends the whole queue unless the adapter is off, the
    // application terminates, uploads are not configured, the throttle holds them back, the
    // queue is empty or a request is in flight.
    void uploadIfPossible();
    void uploadTimerFired() { uploadIfPossible(); }
    // Main thread. Once per process: no more events or uploads; the queue is written out. The
    // shell's delegate calls it when termination is requested; the notification that follows
    // then finds it done.
    void applicationWillTerminate();
    // Whether this adapter sends anything at all (a sealing key and a usable endpoint).
    bool isUploadConfigured() const { return configuration_.sealingKey && endpoint_; }

    // ---- Queue and store ----
    // Keeps the events less than maxEventAge from now, oldest first (stable), at most the
    // newest maxEventCount.
    static void pruneEvents(std::vector<Event>& events, Date now, const Tuning& tuning);
    // The sealed form: base64(IV) "." base64(AES-CBC(gzip(JSON array sorted by name))).
    static std::optional<Bytes> sealEvents(const std::vector<Event>& events, std::span<const std::uint8_t> key);
    // The events of a sealed form (gzip or zstd inside); none for anything else.
    static std::optional<std::vector<Event>> openEvents(std::span<const std::uint8_t> sealed,
                                                        std::span<const std::uint8_t> key);
    std::optional<Bytes> sealEvents(const std::vector<Event>& events) const;
    std::optional<std::vector<Event>> openEvents(std::span<const std::uint8_t> sealed) const;
    // Writes the queue to the store file (deletes the file when the queue is empty).
    void persistEvents();
    void deleteStoreFile();

    // The back-off: "Retry-After" (plain decimal seconds) clamped to the tuning's bounds, else
    // the minimum doubled per failure up to the maximum, with ±20 % jitter.
    static double retryDelay(std::int64_t consecutiveFailures, const std::optional<std::string>& retryAfter,
                             const Tuning& tuning);

    // ---- State, for the settings and tests ----
    std::vector<Event> queuedEvents() const;
    UploadThrottleState throttleState() const { return throttle_.value(); }
    bool isEnabled() const { return enabled_.load(); }
    bool isShuttingDown() const { return appIsShuttingDown_.load(); }
    bool hasUploadTimer() const;
    const std::optional<std::filesystem::path>& storageURL() const { return configuration_.storageURL; }
    const Metadata& metadata() const { return metadata_; }
    const Tuning& tuning() const { return configuration_.tuning; }

private:
    struct Queue {
        std::vector<Event> events;
        std::shared_ptr<Timer> uploadTimer;
    };
    // One event with the attributes it carries, before it is stamped.
    struct Pending {
        std::string name;
        std::optional<AnalyticsAttributes> attributes;
        UUID uuid{};
    };

    explicit QuilletAnalyticsAdapter(Configuration configuration);

    void makeEvent(const Pending& pending, std::int64_t timezoneOffset, std::vector<Event>& events) const;
    // The key sealing is done with: the service's, else this installation's.
    std::optional<Bytes> storeKey() const;
    std::shared_ptr<Timer> stopUploadTimer(Queue& queue);

    // The upload side.
    bool beginUploadIfAllowed();
    void recordUploadSuccess();
    void recordUploadFailure(const std::optional<std::string>& retryAfter);
    void handleUploadResponse(const std::optional<HTTPURLResponse>& response, const std::vector<Event>& batch);
    void removeUploadedEvents(const std::vector<Event>& batch);

    const Configuration configuration_;
    const std::optional<URL> endpoint_;  // the configured one when uploads may use it
    const Metadata metadata_;
    const std::optional<std::string> userID_;  // nothing sets it

    std::atomic<bool> enabled_{false};
    std::atomic<bool> appIsShuttingDown_{false};
    Locked<Queue> queue_;
    Locked<UploadThrottleState> throttle_;
    // Orders the store file's writes and deletions: the queue last copied is the one that stays.
    std::mutex storeMutex_;
    mutable Locked<std::optional<Bytes>> installationKey_;
    // Main thread only.
    bool willTerminateObserverInstalled_ = false;
    ObserverToken willTerminateObserver_;
};

}  // namespace quillet
