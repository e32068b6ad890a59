// The daily roll-up of the latency store and the report events it sends: functions over a store
// value, so that they run on the collector's executor and are tested without it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/json/json_value.h"
#include "telemetry/latency/latency_telemetry_model.h"

namespace quillet::LatencyTelemetry {

struct DailyEvent {
    std::string name;
    JSONValue::Object attributes;

    friend bool operator==(const DailyEvent&, const DailyEvent&) = default;
};

using EventSink = std::function<void(const std::string& event, const JSONValue::Object& attributes)>;

// The bucket as the report sends it: its key, and its histograms' bins, sums and counters
// where it has any. Scales and total counts are not sent.
JSONValue bucketReportObject(const std::string& bucketKey, const BucketAggregate& bucket);

// One event per context and family with buckets, contexts by hash and families by code; the
// zone offset is the current zone's at `now`.
std::vector<DailyEvent> dailyEvents(const std::string& dayKey, const DayAggregate& day, Date now);

struct RollUpResult {
    std::vector<std::string> removedDays;
    bool isDirty = false;
};

// Reports every day before today through the sink and removes it, when the gate is open; then
// drops, reported or not, every day before the one 14 calendar days before `now`. Days after
// today stay untouched.
RollUpResult rollUp(Store& store, const std::string& todayKey, Date now,
                    const std::function<bool()>& isCollectionEnabled, const EventSink& eventSink);

}  // namespace quillet::LatencyTelemetry
