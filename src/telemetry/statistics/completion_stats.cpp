/*
 * Converts the daily completion counts to their JSON file form and back, and adds counts without
 * overflow. Decoding is all or nothing: the helpers throw Unreadable at the first missing or
 * malformed member, and decoded() turns that into no value, so no caller sees partial counts.
 * Encoding writes only the members known here, so others found in a decoded file do not survive
 * the next rewrite.
 */
#include "telemetry/statistics/completion_stats.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace quillet {

namespace {

using Json = nlohmann::json;
using Stats = CompletionStats::DayRecord::Stats;

// The file's member names, shared with the statistics pane: never rename one.
constexpr const char* kPerDay = "perDay";
constexpr const char* kLastMilestoneThreshold = "lastMilestoneThreshold";
constexpr const char* kLastMilestoneDate = "lastMilestoneDate";
constexpr const char* kLastUploadedDayKey = "lastUploadedDayKey";
constexpr const char* kShort = "short";
constexpr const char* kLong = "long";
constexpr const char* kCompletionCount = "completionCount";
constexpr const char* kWordCountTotal = "wordCountTotal";
constexpr const char* kWordCountAboveLengthThreshold = "wordCountAboveLengthThreshold";
constexpr const char* kCharacterCount = "characterCount";

// All four counts are written even when they are zero, because decodedStats() requires each of
// them.
Json encodedStats(const Stats& stats) {
    return Json{{kCompletionCount, stats.completionCount},
                {kWordCountTotal, stats.wordCountTotal},
                {kWordCountAboveLengthThreshold, stats.wordCountAboveLengthThreshold},
                {kCharacterCount, stats.characterCount}};
}

// Thrown inside decoding only: the file is unreadable.
struct Unreadable {};

// Also checks the parent, so that a day whose value is a number or an array counts as unreadable.
// The reference points into the given object and is valid only as long as that is.
const Json& member(const Json& object, const char* name) {
    if (!object.is_object()) throw Unreadable{};
    const auto found = object.find(name);
    if (found == object.end()) throw Unreadable{};
    return *found;
}

// A count: a JSON integer from 0 to the signed 64-bit maximum; 2^63 arrives as an unsigned
// number, larger ones and fractions as floating point. Counts only grow from 0, so a negative
// one is damage.
std::int64_t count(const Json& value) {
    // The parser stores integers without a minus sign as unsigned, so counts read from a file take
    // this branch.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Unreadable{};
        return static_cast<std::int64_t>(n);
    }
    // A parsed -1 is a signed integer and fails the comparison; 1.5 and also 1.0 are floating
    // point and fail the type test.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::int64_t>();
    throw Unreadable{};
}

// An optional text member: absent and null both mean none.
std::optional<std::string> optionalText(const Json& root, const char* name) {
    // The caller must pass an object; decoded() has checked its root before it comes here.
    const auto found = root.find(name);
    if (found == root.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw Unreadable{};
    return found->get<std::string>();
}

Stats decodedStats(const Json& object) {
    return Stats{
        .completionCount = count(member(object, kCompletionCount)),
        .wordCountTotal = count(member(object, kWordCountTotal)),
        .wordCountAboveLengthThreshold = count(member(object, kWordCountAboveLengthThreshold)),
        .characterCount = count(member(object, kCharacterCount)),
    };
}

}  // namespace

std::int64_t CompletionStats::saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The builtin reports overflow instead of running into the undefined behaviour of a plain
    // signed addition.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Only two numbers of the same sign can overflow, so the sign of b tells which end was passed:
    // the maximum plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void CompletionStats::DayRecord::Stats::add(const Stats& other) {
    completionCount = saturatingSum(completionCount, other.completionCount);
    wordCountTotal = saturatingSum(wordCountTotal, other.wordCountTotal);
    wordCountAboveLengthThreshold = saturatingSum(wordCountAboveLengthThreshold, other.wordCountAboveLengthThreshold);
    characterCount = saturatingSum(characterCount, other.characterCount);
}

std::string CompletionStats::encoded() const {
    // nlohmann's objects are ordered maps: every object comes out sorted by member name.
    Json days = Json::object();
    for (const auto& [key, record] : perDay) {
        // Both lengths are written for every day, an unused one with zeros, since decoding
        // requires both.
        days[key] =
            Json{{kShort, encodedStats(record.shortCompletions)}, {kLong, encodedStats(record.longCompletions)}};
    }
    Json root = Json::object();
    root[kPerDay] = std::move(days);
    if (lastMilestoneThreshold) root[kLastMilestoneThreshold] = *lastMilestoneThreshold;
    if (lastMilestoneDate) root[kLastMilestoneDate] = *lastMilestoneDate;
    if (lastUploadedDayKey) root[kLastUploadedDayKey] = *lastUploadedDayKey;
    // With the replace handler, text that is not valid UTF-8 gets replacement characters; the
    // default handler would throw and the save would fail.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<CompletionStats> CompletionStats::decoded(std::string_view json) {
    // With exceptions switched off, a syntax error gives a discarded value, which the next line
    // tests.
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    try {
        CompletionStats stats;
        // An empty "perDay" object is valid and means no days; a missing one is unreadable.
        const Json& days = member(root, kPerDay);
        if (!days.is_object()) return std::nullopt;
        for (const auto& [key, record] : days.items()) {
            stats.perDay[key] = DayRecord{
                .shortCompletions = decodedStats(member(record, kShort)),
                .longCompletions = decodedStats(member(record, kLong)),
            };
        }
        // Optional members: absent and null both mean none.
        if (const auto found = root.find(kLastMilestoneThreshold); found != root.end() && !found->is_null()) {
            // Held to the same range as the counts, so a negative or fractional threshold makes
            // the whole file unreadable.
            stats.lastMilestoneThreshold = count(*found);
        }
        stats.lastMilestoneDate = optionalText(root, kLastMilestoneDate);
        stats.lastUploadedDayKey = optionalText(root, kLastUploadedDayKey);
        return stats;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

}  // namespace quillet
