// The latency telemetry's aggregates: per day, per configuration, per family and per bucket,
// logarithmic histograms, sums and counters that samples are folded into at once. No single
// event is ever kept. Maps are ordered, so the store's JSON is the same for equal stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/signposts/signpost_events.h"
#include "foundation/json/json_value.h"
#include "telemetry/latency/latency_telemetry_envelope.h"

namespace quillet::LatencyTelemetry {

// How a prompt load reused the key-value cache.
enum class ReuseKind { fullyCached, lcpAppend, regrouped, coldRebuild };

// The aggregates samples are folded into, in their reporting order; codes "a" to "h".
enum class Family { cycle, generation, reuse, preload, activation, insertion, extraction, acceptance };

// How an update cycle ended: the signposts carry the same cases and their labels.
using CycleOutcome = Signposts::CycleOutcome;

// How the field's text was read.
enum class ExtractionPath { value, textMarker, hybrid, terminalLastPage, stringForRange, unknown };

// What the person accepted; the signposts carry the same cases and labels.
using AcceptanceKind = Signposts::AcceptanceKind;

enum class HistogramScale { milliseconds, count };

// The codes written in the store and the report; reading accepts exactly these.
std::string_view rawValue(Family family);
std::string_view rawValue(ReuseKind kind);
std::string_view rawValue(ExtractionPath path);
std::string_view rawValue(HistogramScale scale);
std::optional<Family> familyFromRaw(std::string_view code);
std::optional<HistogramScale> scaleFromRaw(std::string_view code);
inline constexpr Family allFamilies[] = {Family::cycle,      Family::generation, Family::reuse,
                                         Family::preload,    Family::activation, Family::insertion,
                                         Family::extraction, Family::acceptance};

// A displayed fresh decode by the size of its prompt load: a large or cold load, a small one
// (at most 15 tokens), else medium.
CycleOutcome forFreshDecode(std::int64_t decodedPromptTokens, ReuseKind reuseKind);

// Sums and counts stop at the 64-bit maximum (and minimum) instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// The bin of a value: -1 below 1 (and NaN), else floor(log2(value) x 3) for milliseconds and
// x 2 for counts, at most 45 and 24 (+infinity in the top bin).
int bin(HistogramScale scale, double value);
inline constexpr int topBin(HistogramScale scale) { return scale == HistogramScale::milliseconds ? 45 : 24; }

struct Histogram {
    HistogramScale scale = HistogramScale::milliseconds;
    std::map<std::int64_t, std::int64_t> bins{};
    // The sum of the bins' counts; not stored, recomputed when read.
    std::int64_t totalCount = 0;

    void record(double value);

    friend bool operator==(const Histogram&, const Histogram&) = default;
};

// The figures of one bucket that updates change in place. Absent names count as 0.
struct BucketAggregate {
    std::map<std::string, Histogram> histograms;
    std::map<std::string, std::int64_t> sums;
    std::map<std::string, std::int64_t> counters;

    // An existing histogram keeps its scale whichever of the two records into it.
    void recordMilliseconds(double value, const std::string& name);
    void recordCount(std::int64_t value, const std::string& name);
    void addSum(std::int64_t value, const std::string& name);
    void addCounter(std::int64_t amount, const std::string& name);

    friend bool operator==(const BucketAggregate&, const BucketAggregate&) = default;
};
using BucketUpdate = std::function<void(BucketAggregate&)>;

struct FamilyAggregate {
    static constexpr std::size_t bucketCap = 256;
    static constexpr std::string_view overflowKey = "__overflow";

    std::map<std::string, BucketAggregate> buckets;
    // Updates sent to the overflow bucket, not distinct keys.
    std::int64_t bucketOverflowCount = 0;

    // A new key arriving when the family is full goes to the overflow bucket.
    void updateBucket(const std::string& key, const BucketUpdate& update);

    friend bool operator==(const FamilyAggregate&, const FamilyAggregate&) = default;
};

struct ConfigContext {
    Envelope envelope;
    std::map<Family, FamilyAggregate> families;

    void updateFamily(Family family, const std::string& bucketKey, const BucketUpdate& update);

    friend bool operator==(const ConfigContext&, const ConfigContext&) = default;
};

struct DayAggregate {
    // By configuration hash.
    std::map<std::string, ConfigContext> contexts;

    friend bool operator==(const DayAggregate&, const DayAggregate&) = default;
};

struct Store {
    // By day key ("yyyy-MM-dd", so string order is date order).
    std::map<std::string, DayAggregate> days;

    // Compact JSON with sorted keys; families as an array alternating code and aggregate. A
    // context that cannot be written (an envelope whose weight is not finite) is left out, so
    // that it never keeps the others from the file; `leftOut` counts those.
    std::string serialized(std::size_t* leftOut = nullptr) const;
    // Throws DecodingError for anything but a whole, well-formed store: a missing key, an
    // unknown scale or family code, a count that is no 64-bit integer. Unreadable bin keys
    // are dropped.
    static Store parse(std::string_view text);

    // Adds another store's figures into this one: days and contexts it lacks are taken over,
    // the buckets of a context both hold are added up (a context keeps its own envelope).
    void merge(const Store& other);

    friend bool operator==(const Store&, const Store&) = default;
};

// The JSON value of each level, for the store and the report.
JSONValue toJSON(const Histogram& histogram);
JSONValue toJSON(const BucketAggregate& bucket);
JSONValue toJSON(const FamilyAggregate& family);
JSONValue toJSON(const ConfigContext& context);
JSONValue toJSON(const Store& store);
Histogram histogramFromJSON(const JSONValue& value);
Store storeFromJSON(const JSONValue& value);

}  // namespace quillet::LatencyTelemetry
