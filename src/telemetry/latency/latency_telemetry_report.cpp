/*
 * Turns one stored day into report events and clears finished days out of the store. `rollUp`
 * walks `store.days` from the oldest key, hands each finished day to `dailyEvents`, passes the
 * events to the sink and then erases the day. `dailyEvents` in turn calls `bucketReportObject` for
 * each bucket of a family. A second sweep enforces the age limit whether or not the gate let the
 * first one run. The store is changed in place, and the caller learns of it through
 * `RollUpResult`.
 */
#include "telemetry/latency/latency_telemetry_report.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "foundation/identifiers/calendar_days.h"
#include "foundation/identifiers/date_formatter.h"
#include "platform/system/time_zone.h"
#include "telemetry/latency/latency_telemetry_keys.h"

namespace quillet::LatencyTelemetry {

namespace {

JSONValue integerObject(const std::map<std::string, std::int64_t>& map) {
    JSONValue::Object out;
    for (const auto& [name, value] : map) out.emplace(name, value);
    return out;
}

}  // namespace

JSONValue bucketReportObject(const std::string& bucketKey, const BucketAggregate& bucket) {
    using Member = Keys::BucketMember;
    JSONValue::Object out;
    out.emplace(std::string(Member::key), bucketKey);
    // Empty maps leave their member out, so a bucket that holds nothing is sent as its key alone.
    if (!bucket.histograms.empty()) {
        JSONValue::Object histograms;
        for (const auto& [name, histogram] : bucket.histograms) {
            JSONValue::Object bins;
            for (const auto& [index, count] : histogram.bins) bins.emplace(std::to_string(index), count);
            histograms.emplace(name, std::move(bins));
        }
        out.emplace(std::string(Member::histograms), std::move(histograms));
    }
    if (!bucket.sums.empty()) out.emplace(std::string(Member::sums), integerObject(bucket.sums));
    if (!bucket.counters.empty()) out.emplace(std::string(Member::counters), integerObject(bucket.counters));
    return out;
}

std::vector<DailyEvent> dailyEvents(const std::string& dayKey, const DayAggregate& day, Date now) {
    using Report = Keys::Report;
    std::vector<DailyEvent> events;
    // Both maps are ordered: contexts by hash, families by code.
    for (const auto& [hash, context] : day.contexts) {
        // Built once per context and copied into the event of each of its families.
        const JSONValue envelope(context.envelope.reportObject());
        for (const auto& [family, aggregate] : context.families) {
            if (aggregate.buckets.empty()) continue;
            JSONValue::Array buckets;
            for (const auto& [key, bucket] : aggregate.buckets) buckets.push_back(bucketReportObject(key, bucket));
            JSONValue::Object attributes;
            const auto put = [&](std::string_view key, JSONValue value) {
                attributes.emplace(std::string(key), std::move(value));
            };
            put(Report::version, 1);
            put(Report::schema, 1);
            put(Report::day, dayKey);
            // Taken at `now`, not on the reported day, so a day rolled up after a clock change
            // carries the new offset.
            put(Report::zoneOffsetMinutes, TimeZone::current().secondsFromGMT(now) / 60);
            put(Report::configHash, hash);
            put(Report::envelope, envelope);
            put(Report::family, rawValue(family));
            put(Report::buckets, std::move(buckets));
            put(Report::overflow, aggregate.bucketOverflowCount);
            const std::string_view name = family == Family::acceptance ? Keys::acceptanceDailyEvent : Keys::dailyEvent;
            events.push_back(DailyEvent{std::string(name), std::move(attributes)});
        }
    }
    return events;
}

RollUpResult rollUp(Store& store, const std::string& todayKey, Date now,
                    const std::function<bool()>& isCollectionEnabled, const EventSink& eventSink) {
    RollUpResult result;
    // The key is copied before `erase` invalidates the iterator. The iterator returned is the next
    // day, which is why the loops below have no increment.
    const auto remove = [&](std::map<std::string, DayAggregate>::iterator day) {
        result.removedDays.push_back(day->first);
        result.isDirty = true;
        return store.days.erase(day);
    };
    // An empty gate function counts as closed.
    if (isCollectionEnabled && isCollectionEnabled()) {
        // Keys in ascending order, so the oldest finished day goes first.
        for (auto day = store.days.begin(); day != store.days.end() && day->first < todayKey;) {
            for (const DailyEvent& event : dailyEvents(day->first, day->second, now)) {
                if (eventSink) eventSink(event.name, event.attributes);
            }
            // The sink returns nothing, so the day goes once its events are handed over, or at
            // once if it has none.
            day = remove(day);
        }
    }
    // Calendar days, not 14 x 86,400 s: a daylight-saving change between does not move it.
    const std::optional<Date> cutoff = CalendarDays::adding(-14, now);
    // Without a cut-off the age sweep is skipped, but days already reported stay listed in the
    // result.
    if (!cutoff) return result;
    const std::string cutoffKey = SharedDateFormatters::dayKey().string(*cutoff);
    // Keys compare as text, which matches date order for zero-padded year-month-day. At 2024-03-20
    // the cut-off is 2024-03-06: the 5th goes, the 6th stays.
    for (auto day = store.days.begin(); day != store.days.end() && day->first < cutoffKey;) day = remove(day);
    return result;
}

}  // namespace quillet::LatencyTelemetry
