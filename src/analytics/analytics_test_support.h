// A recording adapter for tests, and a scope that gives a test the entry point to itself:
// a fresh adapter list holding one recorder. Included by tests only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_adapter.h"
#include "analytics/analytics_wrapper.h"

namespace quillet::testing {

// Keeps every call in order behind one mutex. Readers return copies, so a test can compare results
// while other threads still log.
class RecordingAnalyticsAdapter final : public AnalyticsAdapter {
public:
    struct Event {
        std::string name;
        std::optional<AnalyticsAttributes> attributes;
        AnalyticsWrapper::Flags flags;
        // Flags take part in the comparison, so equal names and attributes alone do not make
        // events equal.
        bool operator==(const Event&) const = default;
    };

    // The name can be chosen because the switch-off preference is looked up by it.
    explicit RecordingAnalyticsAdapter(std::string identifier = "recorder") : identifier_(std::move(identifier)) {}

    std::string identifier() const override { return identifier_; }
    void start(const std::optional<std::string>& deviceGUID) override {
        std::lock_guard<std::mutex> lock(mutex_);
        starts_.push_back(deviceGUID);
    }
    void setEnabled(bool on) override {
        std::lock_guard<std::mutex> lock(mutex_);
        enabledCalls_.push_back(on);
    }
    void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                  AnalyticsWrapper::Flags flags) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({std::string(name), attributes, flags});
    }

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> eventNames() const {
        // Works on the copy events() returns and takes no lock itself: holding mutex_ while
        // calling events() would lock a non-recursive mutex twice.
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.name);
        return names;
    }
    std::vector<std::optional<std::string>> starts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }
    std::vector<bool> enabledCalls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return enabledCalls_;
    }
    // Forgets the events only; recorded starts and enabled calls stay.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    std::string identifier_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::optional<std::string>> starts_;
    std::vector<bool> enabledCalls_;
};

// Resets the entry point on construction and again on destruction, so earlier adapters do not
// reach the test and its recorder does not outlast it in the list. The reset also clears the
// device GUID, so the recorder is started without one; a test that needs a GUID sets it
// afterwards.
class RecordedAnalytics {
public:
    RecordedAnalytics() {
        AnalyticsWrapper::resetForTesting();
        AnalyticsWrapper::addAdapter(recorder_);
    }
    ~RecordedAnalytics() { AnalyticsWrapper::resetForTesting(); }
    RecordedAnalytics(const RecordedAnalytics&) = delete;
    RecordedAnalytics& operator=(const RecordedAnalytics&) = delete;

    RecordingAnalyticsAdapter& recorder() { return *recorder_; }

private:
    // Initialised before the constructor's body runs, which hands it to addAdapter.
    std::shared_ptr<RecordingAnalyticsAdapter> recorder_ = std::make_shared<RecordingAnalyticsAdapter>();
};

}  // namespace quillet::testing
