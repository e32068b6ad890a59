/*
 * Folds latency samples into nested aggregates and turns them into JSON and back. A sample enters
 * through ConfigContext::updateFamily, which picks the family, then a bucket under the cap, and
 * hands that bucket to a callback that changes its histograms, sums and counters. Writing walks
 * down the same levels through the toJSON overloads. Reading mirrors that walk and throws at the
 * first fault, so a caller gets a whole store or none. Store::merge reuses updateBucket, so the
 * cap also applies when two contexts are combined. Nothing here takes a lock, so threads sharing a
 * store must coordinate outside it.
 */
#include "telemetry/latency/latency_telemetry_model.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/json/coding_error.h"
#include "foundation/json/ns_number.h"

namespace quillet::LatencyTelemetry {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The coding path passed along is empty, so the message is all that tells a caller which part of
// the store was malformed.
[[noreturn]] void fail(const std::string& what) { throw DecodingError::dataCorrupted({}, what); }

// Hands back a reference to the object behind `value`, not a copy, so the JSON value must stay
// alive while a reader walks it.
const JSONValue::Object& objectOf(const JSONValue& value, std::string_view what) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) fail(std::string(what) + " is not an object");
    return *object;
}

const JSONValue& member(const JSONValue::Object& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end()) fail("missing key " + std::string(key));
    return found->second;
}

// Types 5 to 7, 12, 13 and anything outside 1 to 15 are turned away.
bool isIntegerStorage(int type) {
    return (type >= 1 && type <= 4) || (type >= 8 && type <= 11) || type == 14 || type == 15;
}

// A whole number that fits 64 bits; a double or a wider integer fails the read.
std::int64_t integerOf(const JSONValue& value) {
    // A JSON true or false is refused before its storage type is looked at, so it can never be
    // read as 1 or 0. Negative whole numbers pass, since sums may be negative.
    const NSNumber* number = value.numberValue();
    if (!number || number->isBool() || !isIntegerStorage(number->type())) fail("not a 64-bit integer");
    return number->longLongValue();
}

std::map<std::string, std::int64_t> integerMap(const JSONValue& value) {
    std::map<std::string, std::int64_t> out;
    for (const auto& [key, element] : objectOf(value, "a map of numbers")) out.emplace(key, integerOf(element));
    return out;
}

JSONValue integerMapJSON(const std::map<std::string, std::int64_t>& map) {
    JSONValue::Object out;
    for (const auto& [key, value] : map) out.emplace(key, value);
    return out;
}

// A decimal integer with an optional sign that fits 64 bits; anything else is no bin.
std::optional<std::int64_t> binIndex(const std::string& key) {
    std::string_view digits = key;
    bool negative = false;
    // Only one sign is taken off: in "+-5" the minus is left over, fails the digit test below and
    // makes the key unreadable.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Read with the sign so that the 64-bit minimum fits.
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t index = 0;
    // Too many digits come back as an error code, not as an exception or a clipped number, so such
    // a key is simply no bin.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return index;
}

BucketAggregate bucketFromJSON(const JSONValue& value) {
    const JSONValue::Object& object = objectOf(value, "a bucket");
    BucketAggregate bucket;
    for (const auto& [name, histogram] : objectOf(member(object, "histograms"), "histograms"))
        bucket.histograms.emplace(name, histogramFromJSON(histogram));
    bucket.sums = integerMap(member(object, "sums"));
    bucket.counters = integerMap(member(object, "counters"));
    return bucket;
}

// The bucket cap is not checked here: a stored family with more than 256 buckets is read whole,
// and the cap acts only on later updates.
FamilyAggregate familyFromJSON(const JSONValue& value) {
    const JSONValue::Object& object = objectOf(value, "a family");
    FamilyAggregate family;
    for (const auto& [key, bucket] : objectOf(member(object, "buckets"), "buckets"))
        family.buckets.emplace(key, bucketFromJSON(bucket));
    family.bucketOverflowCount = integerOf(member(object, "bucketOverflowCount"));
    return family;
}

ConfigContext contextFromJSON(const JSONValue& value) {
    const JSONValue::Object& object = objectOf(value, "a context");
    ConfigContext context;
    context.envelope = Envelope::fromJSON(member(object, "envelope"));
    const JSONValue::Array* families = member(object, "families").arrayValue();
    // The even size is checked before the loop because each step reads element i + 1, which would
    // lie past the end of an odd list.
    if (!families || families->size() % 2 != 0) fail("families is not a list of pairs");
    for (std::size_t i = 0; i < families->size(); i += 2) {
        const std::string* code = (*families)[i].stringValue();
        const std::optional<Family> family = code ? familyFromRaw(*code) : std::nullopt;
        if (!family) fail("unknown family code");
        // Assignment through operator[] means that a family code listed twice keeps its last
        // aggregate; the two are not added up.
        context.families[*family] = familyFromJSON((*families)[i + 1]);
    }
    return context;
}

}  // namespace

std::string_view rawValue(Family family) {
    // Indexed by the enumerator's numeric value, so the codes must stay in the order of Family.
    // Inserting or moving an enumerator without its code would change what existing stores mean.
    static constexpr std::string_view codes[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    return codes[static_cast<std::size_t>(family)];
}

std::string_view rawValue(ReuseKind kind) {
    switch (kind) {
        case ReuseKind::fullyCached:
            return "cached";
        case ReuseKind::lcpAppend:
            return "lcp";
        case ReuseKind::regrouped:
            return "splice";
        // The last case leaves the switch for the final return, which also gives a value outside
        // the enumeration a code.
        case ReuseKind::coldRebuild:
            break;
    }
    return "cold";
}

std::string_view rawValue(ExtractionPath path) {
    switch (path) {
        case ExtractionPath::value:
            return "value";
        case ExtractionPath::textMarker:
            return "marker";
        case ExtractionPath::hybrid:
            return "hybrid";
        case ExtractionPath::terminalLastPage:
            return "termPage";
        case ExtractionPath::stringForRange:
            return "strRange";
        case ExtractionPath::unknown:
            break;
    }
    return "unknown";
}

std::string_view rawValue(HistogramScale scale) { return scale == HistogramScale::milliseconds ? "ms" : "n"; }

std::optional<Family> familyFromRaw(std::string_view code) {
    for (const Family family : allFamilies) {
        if (rawValue(family) == code) return family;
    }
    return std::nullopt;
}

std::optional<HistogramScale> scaleFromRaw(std::string_view code) {
    if (code == "ms") return HistogramScale::milliseconds;
    if (code == "n") return HistogramScale::count;
    return std::nullopt;
}

CycleOutcome forFreshDecode(std::int64_t decodedPromptTokens, ReuseKind reuseKind) {
    // The cold rebuild is tested before the small sizes, so 3 tokens after a cold rebuild count as
    // a load, while 3 tokens after an append count as plain fresh.
    if (decodedPromptTokens > 255 || reuseKind == ReuseKind::coldRebuild) return CycleOutcome::displayedFreshLoad;
    if (decodedPromptTokens <= 15) return CycleOutcome::displayedFresh;
    return CycleOutcome::displayedFreshMedium;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was crossed: kMax + 1 gives kMax, kMin + -1 gives kMin.
    return b > 0 ? kMax : kMin;
}

int bin(HistogramScale scale, double value) {
    // Written as a negated comparison because NaN compares false with everything; `value < 1.0`
    // would let it through to the logarithm.
    if (!(value >= 1.0)) return -1;
    const int top = topBin(scale);
    if (std::isinf(value)) return top;
    const double factor = scale == HistogramScale::milliseconds ? 3.0 : 2.0;
    // For 10 ms, log2 is about 3.32, times 3 is 9.97, so bin 9. 32768 ms gives exactly 15 x 3 =
    // 45, the top bin, and 1e300 would give 2989 and is held at 45.
    const double index = std::floor(std::log2(value) * factor);
    return index >= top ? top : static_cast<int>(index);
}

void Histogram::record(double value) {
    // A new bin starts at 0 through operator[]. Values below 1 and NaN land in bin -1 and still
    // count towards the total.
    std::int64_t& count = bins[bin(scale, value)];
    count = saturatingAdd(count, 1);
    totalCount = saturatingAdd(totalCount, 1);
}

void BucketAggregate::recordMilliseconds(double value, const std::string& name) {
    // try_emplace leaves an existing entry alone, so the scale given here matters only for the
    // first record under a name.
    histograms.try_emplace(name, Histogram{.scale = HistogramScale::milliseconds}).first->second.record(value);
}

void BucketAggregate::recordCount(std::int64_t value, const std::string& name) {
    // Counts above 2^53 may be rounded by the conversion to double, which cannot change their bin:
    // the top bin already starts at 4096.
    histograms.try_emplace(name, Histogram{.scale = HistogramScale::count})
        .first->second.record(static_cast<double>(value));
}

void BucketAggregate::addSum(std::int64_t value, const std::string& name) {
    std::int64_t& sum = sums[name];
    sum = saturatingAdd(sum, value);
}

void BucketAggregate::addCounter(std::int64_t amount, const std::string& name) {
    std::int64_t& counter = counters[name];
    counter = saturatingAdd(counter, amount);
}

void FamilyAggregate::updateBucket(const std::string& key, const BucketUpdate& update) {
    auto found = buckets.find(key);
    if (found == buckets.end()) {
        // The overflow bucket is itself an entry of the map, so a family filled by updates ends at
        // 257 buckets: 256 ordinary ones and this one. Keys already present were found above and
        // never reach this test.
        if (buckets.size() >= bucketCap) {
            bucketOverflowCount = saturatingAdd(bucketOverflowCount, 1);
            found = buckets.try_emplace(std::string(overflowKey)).first;
        } else {
            found = buckets.try_emplace(key).first;
        }
    }
    update(found->second);
}

void ConfigContext::updateFamily(Family family, const std::string& bucketKey, const BucketUpdate& update) {
    families[family].updateBucket(bucketKey, update);
}

JSONValue toJSON(const Histogram& histogram) {
    JSONValue::Object bins;
    // std::to_string yields one spelling per index, so no two bins collide here, unlike the keys
    // accepted when reading.
    for (const auto& [index, count] : histogram.bins) bins.emplace(std::to_string(index), count);
    return JSONValue::object({{"scale", rawValue(histogram.scale)}, {"bins", std::move(bins)}});
}

JSONValue toJSON(const BucketAggregate& bucket) {
    JSONValue::Object histograms;
    for (const auto& [name, histogram] : bucket.histograms) histograms.emplace(name, toJSON(histogram));
    return JSONValue::object({{"histograms", std::move(histograms)},
                              {"sums", integerMapJSON(bucket.sums)},
                              {"counters", integerMapJSON(bucket.counters)}});
}

JSONValue toJSON(const FamilyAggregate& family) {
    JSONValue::Object buckets;
    for (const auto& [key, bucket] : family.buckets) buckets.emplace(key, toJSON(bucket));
    return JSONValue::object({{"buckets", std::move(buckets)}, {"bucketOverflowCount", family.bucketOverflowCount}});
}

JSONValue toJSON(const ConfigContext& context) {
    JSONValue::Array families;
    // The map is ordered by enumerator, which fixes the order of the pairs. Code and aggregate
    // must be pushed together, as contextFromJSON relies on their positions.
    for (const auto& [family, aggregate] : context.families) {
        families.emplace_back(rawValue(family));
        families.push_back(toJSON(aggregate));
    }
    return JSONValue::object({{"envelope", context.envelope.reportObject()}, {"families", std::move(families)}});
}

namespace {

// Whether JSON can hold the value: a non-finite number cannot.
bool isWritable(const JSONValue& value) {
    try {
        (void)value.serialized();
        return true;
    } catch (const EncodingError&) {
        return false;
    }
}

JSONValue storeJSON(const Store& store, std::size_t* leftOut) {
    JSONValue::Object days;
    for (const auto& [key, day] : store.days) {
        JSONValue::Object contexts;
        for (const auto& [hash, context] : day.contexts) {
            JSONValue value = toJSON(context);
            // Tested per context because one value that cannot be encoded would make serializing
            // the whole store throw.
            if (!isWritable(value)) {
                // The counter is only incremented, never reset, so the caller has to start it at
                // 0.
                if (leftOut) ++*leftOut;
                continue;
            }
            contexts.emplace(hash, std::move(value));
        }
        // A day is written even if it has no contexts or all of them were left out.
        days.emplace(key, JSONValue::object({{"contexts", std::move(contexts)}}));
    }
    return JSONValue::object({{"days", std::move(days)}});
}

void mergeBucket(BucketAggregate& into, const BucketAggregate& from) {
    for (const auto& [name, histogram] : from.histograms) {
        // A histogram missing from `into` is copied whole, total included; the `continue` keeps
        // its bins from being added a second time.
        const auto [kept, inserted] = into.histograms.try_emplace(name, histogram);
        if (inserted) continue;
        for (const auto& [index, count] : histogram.bins) {
            std::int64_t& bin = kept->second.bins[index];
            bin = saturatingAdd(bin, count);
        }
        kept->second.totalCount = saturatingAdd(kept->second.totalCount, histogram.totalCount);
    }
    for (const auto& [name, value] : from.sums) into.addSum(value, name);
    for (const auto& [name, value] : from.counters) into.addCounter(value, name);
}

}  // namespace

JSONValue toJSON(const Store& store) { return storeJSON(store, nullptr); }

Histogram histogramFromJSON(const JSONValue& value) {
    const JSONValue::Object& object = objectOf(value, "a histogram");
    const std::string* scaleCode = member(object, "scale").stringValue();
    const std::optional<HistogramScale> scale = scaleCode ? scaleFromRaw(*scaleCode) : std::nullopt;
    if (!scale) fail("unknown histogram scale");
    Histogram histogram{.scale = *scale};
    for (const auto& [key, count] : objectOf(member(object, "bins"), "bins")) {
        const std::optional<std::int64_t> index = binIndex(key);
        // The count of an unreadable key is skipped before integerOf sees it, so even a malformed
        // count there does not fail the read.
        if (!index) continue;
        // "+8" and "8" name one bin: their counts add up.
        std::int64_t& kept = histogram.bins[*index];
        kept = saturatingAdd(kept, integerOf(count));
    }
    // Summed over the merged bins once all keys are read, so dropped keys add nothing to the
    // total.
    for (const auto& [index, count] : histogram.bins) histogram.totalCount = saturatingAdd(histogram.totalCount, count);
    return histogram;
}

Store storeFromJSON(const JSONValue& value) {
    Store store;
    for (const auto& [key, day] : objectOf(member(objectOf(value, "the store"), "days"), "days")) {
        // Created before its contexts are read, so a day with none is kept and an empty day
        // survives a round trip.
        DayAggregate& aggregate = store.days[key];
        for (const auto& [hash, context] : objectOf(member(objectOf(day, "a day"), "contexts"), "contexts"))
            aggregate.contexts.emplace(hash, contextFromJSON(context));
    }
    return store;
}

std::string Store::serialized(std::size_t* leftOut) const { return storeJSON(*this, leftOut).serialized(); }

void Store::merge(const Store& other) {
    for (const auto& [key, day] : other.days) {
        DayAggregate& into = days[key];
        for (const auto& [hash, context] : day.contexts) {
            const auto [kept, inserted] = into.contexts.try_emplace(hash, context);
            if (inserted) continue;
            for (const auto& [family, aggregate] : context.families) {
                FamilyAggregate& target = kept->second.families[family];
                // The other side's redirected updates are carried over here; each of its buckets
                // that the cap redirects below adds one more.
                target.bucketOverflowCount = saturatingAdd(target.bucketOverflowCount, aggregate.bucketOverflowCount);
                for (const auto& [bucketKey, bucket] : aggregate.buckets) {
                    const BucketAggregate& added = bucket;  // a structured binding is not captured by every compiler
                    // Going through updateBucket applies the cap: if the target is full, a bucket
                    // with a new key is added into the overflow bucket.
                    target.updateBucket(bucketKey, [&added](BucketAggregate& b) { mergeBucket(b, added); });
                }
            }
        }
    }
}

Store Store::parse(std::string_view text) { return storeFromJSON(JSONValue::parse(text)); }

}  // namespace quillet::LatencyTelemetry
