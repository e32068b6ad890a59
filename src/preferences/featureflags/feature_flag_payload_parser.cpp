// The feature-flag payload parser: strict, bounded validation of one payload text.
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "analytics/analytics_wrapper.h"
#include "foundation/text/unicode.h"
#include "preferences/featureflags/feature_flag_store.h"

namespace quillet {

namespace {

using json = nlohmann::json;

// The reasons of the two rejection events, as reported.
namespace reason {
// The constants in this group go out with SFF.payloadRejected and mean that the whole text is
// refused.
constexpr const char* payloadTooLarge = "payloadTooLarge";
constexpr const char* invalidJSON = "invalidJSON";
constexpr const char* unsupportedVersion = "unsupportedVersion";
constexpr const char* revisionNotString = "revisionNotString";
constexpr const char* revisionTooLong = "revisionTooLong";
constexpr const char* invalidFlags = "invalidFlags";

// The constants from here on go out with SFF.flagRejected and cost one flag, while the rest of the
// payload stays usable.
constexpr const char* invalidName = "invalidName";
constexpr const char* flagNotObject = "flagNotObject";
constexpr const char* assignedMissing = "assignedMissing";
constexpr const char* defaultsMissing = "defaultsMissing";
constexpr const char* tooManyDefaults = "tooManyDefaults";
constexpr const char* cohortInvalid = "cohortInvalid";
constexpr const char* masterMissing = "masterMissing";
constexpr const char* masterNotInDefaults = "masterNotInDefaults";
constexpr const char* keyNotServerDefaultable = "keyNotServerDefaultable";
constexpr const char* invalidValue = "invalidValue";
constexpr const char* conflictingDefaults = "conflictingDefaults";
}  // namespace reason

// Length is measured in graphemes, not bytes. A count of up to limit + 1 is enough to decide: with
// a limit of 64, a result of 65 means too long, however much text follows.
bool longerThan(std::string_view text, std::size_t limit) {
    return unicode::graphemeCountUpTo(text, limit + 1) > limit;
}

// The report switch lets the same parser run on new text, where ingest passes true, and on stored
// text, where loadPayload passes false and nothing is logged again.
void reportPayload(bool report, const char* why) {
    if (!report) return;
    AnalyticsWrapper::logEvent("SFF.payloadRejected", AnalyticsAttributes{{"reason", why}}, AnalyticsWrapper::Flags(),
                               1.0);
}

// The key attribute is present only when one particular default caused the failure; for the other
// reasons it is left out rather than sent empty.
void reportFlag(bool report, std::string_view name, const char* why, std::optional<std::string_view> key = {}) {
    if (!report) return;
    AnalyticsWrapper::AnyAttributes attributes{{"flagName", std::string(name)}, {"reason", std::string(why)}};
    if (key) attributes.emplace("key", std::string(*key));
    AnalyticsWrapper::logEventWithAnyAttributes("SFF.flagRejected", attributes);
}

// Null means that the member is absent. A member holding a JSON null still yields a pointer, so
// callers must test the type as well. The pointer refers into the object and lives no longer than
// it does.
const json* member(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A member of another type counts as absent. A numeric cohort on an assigned flag therefore ends
// as cohortInvalid, and a numeric master on an unassigned flag is simply ignored.
std::optional<std::string> stringMember(const json& object, const char* name) {
    const json* value = member(object, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Both 1 and 1.0 pass, but the text "1" and the Boolean true do not, as no conversion between JSON
// types is made.
bool isVersionOne(const json* version) {
    if (!version) return false;
    if (version->is_number_integer()) return version->get<std::int64_t>() == 1;
    if (version->is_number_unsigned()) return version->get<std::uint64_t>() == 1;
    if (version->is_number_float()) return version->get<double>() == 1.0;
    return false;
}

// The number as a 64-bit integer, when it is a whole number that fits.
std::optional<std::int64_t> wholeNumber(const json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    const double d = value.get<double>();
    // 500.0 equals its rounded self and passes, while 500.5 rounds to 500 and is refused.
    if (!std::isfinite(d) || d != std::nearbyint(d)) return std::nullopt;
    // 2^63 itself does not fit; the most negative value does.
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
    // The cast is defined only because the range test above has run; converting a double outside
    // the 64-bit range is undefined behaviour.
    return static_cast<std::int64_t>(d);
}

}  // namespace

// Only ASCII letters, digits and underscores pass, so the bytes of an accented letter fail. The
// empty test must come first because front() needs a character. Length is not checked here;
// parseFlag does that separately.
bool SFF::isValidFlagName(std::string_view name) {
    if (name.empty()) return false;
    const auto isLetter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isLetter(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return isLetter(c) || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<bool> SFF::parseBoolean(const json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

// The entry, not the JSON, decides the resulting type: 500.0 becomes the integer 500 for an int
// entry and stays a double for a double entry. An empty result means refused, which parseFlag
// turns into invalidValue.
std::optional<SFF::Value> SFF::parseValue(const json& value, const ServerDefaultablePreferences::Entry& entry) {
    using Type = ServerDefaultablePreferences::ValueType;
    // An entry without a numericRange accepts numbers of any size that its type can hold.
    const auto inRange = [&](double d) { return !entry.numericRange || entry.numericRange->contains(d); };
    switch (entry.type) {
        case Type::bool_:
            if (auto b = parseBoolean(value)) return Value(*b);
            return std::nullopt;
        case Type::int_: {
            if (!value.is_number()) return std::nullopt;  // Booleans are no numbers here
            const auto whole = wholeNumber(value);
            // Both tests are needed: for a range of 100 to 1000, 500.5 lies inside but is not
            // whole, and 99 is whole but lies outside.
            if (!whole || !inRange(value.get<double>())) return std::nullopt;
            return Value(*whole);
        }
        case Type::double_: {
            if (!value.is_number()) return std::nullopt;
            const double d = value.get<double>();
            if (!inRange(d)) return std::nullopt;
            return Value(d);
        }
        case Type::string: {
            if (!value.is_string()) return std::nullopt;
            const auto& text = value.get_ref<const std::string&>();
            if (longerThan(text, maxStringValueLength)) return std::nullopt;
            return Value(text);
        }
    }
    return std::nullopt;
}

// The checks run in a fixed order and the first failure ends them, so a flag gives at most one
// report here. Callers and tests can rely on which reason wins when several things are wrong.
std::optional<SFF::Flag> SFF::parseFlag(std::string_view name, const json& value, bool reportErrors) {
    const auto fail = [&](const char* why, std::optional<std::string_view> key = {}) -> std::optional<Flag> {
        reportFlag(reportErrors, name, why, key);
        return std::nullopt;
    };
    if (longerThan(name, maxNameLength) || !isValidFlagName(name)) return fail(reason::invalidName);
    if (!value.is_object()) return fail(reason::flagNotObject);
    const json* assignedMember = member(value, Members::assigned);
    const std::optional<bool> assigned = assignedMember ? parseBoolean(*assignedMember) : std::nullopt;
    if (!assigned) return fail(reason::assignedMissing);

    Flag flag;
    flag.name = std::string(name);
    flag.assigned = *assigned;
    // Cohort and master are read for every flag but only demanded of assigned ones. An unassigned
    // flag may carry a cohort of 100 characters and still pass.
    flag.cohort = stringMember(value, Members::cohort);
    flag.master = stringMember(value, Members::master);

    const json* defaults = member(value, Members::defaults);
    if (!defaults || !defaults->is_object() || defaults->empty()) return fail(reason::defaultsMissing);
    // The count is checked before any key is looked up, so an oversized set is reported as such
    // even when its keys are unknown too.
    if (defaults->size() > maxDefaultsPerFlag) return fail(reason::tooManyDefaults);
    if (flag.assigned) {
        if (!flag.cohort || flag.cohort->empty() || longerThan(*flag.cohort, maxNameLength)) {
            return fail(reason::cohortInvalid);
        }
        if (!flag.master) return fail(reason::masterMissing);
    }
    // This also binds unassigned flags: a master is optional for them, but once named it must be
    // one of the flag's own defaults.
    if (flag.master && !defaults->contains(*flag.master)) return fail(reason::masterNotInDefaults);

    const auto& entries = ServerDefaultablePreferences::entries();
    // One bad default drops the whole flag, not just that key. The JSON object is iterated in key
    // order, so the report names the first bad key alphabetically, not the first in the text.
    for (const auto& [key, raw] : defaults->items()) {
        const auto entry = entries.find(key);
        if (entry == entries.end()) return fail(reason::keyNotServerDefaultable, key);
        auto parsed = parseValue(raw, entry->second);
        if (!parsed) return fail(reason::invalidValue, key);
        flag.defaults.emplace(key, std::move(*parsed));
    }
    return flag;
}

// Failures of the envelope return nothing, whereas failures of single flags only shorten the list.
// A result with no flags is therefore still a valid payload.
std::optional<SFF::Payload> SFF::parsePayload(std::string_view text, bool reportErrors) {
    const auto reject = [&](const char* why) -> std::optional<Payload> {
        reportPayload(reportErrors, why);
        return std::nullopt;
    };
    // The limit is in bytes and is applied before parsing, which bounds the parser's work: 16384
    // bytes pass, 16385 do not.
    if (text.size() > maxPayloadBytes) return reject(reason::payloadTooLarge);
    // With exceptions off, malformed text yields a discarded value, which the next line must test
    // before anything reads from it.
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return reject(reason::invalidJSON);
    if (!isVersionOne(member(root, Members::version))) return reject(reason::unsupportedVersion);

    Payload payload;
    if (const json* revision = member(root, Members::revision)) {
        if (!revision->is_string()) return reject(reason::revisionNotString);
        payload.rev = revision->get<std::string>();
        if (longerThan(*payload.rev, maxNameLength)) return reject(reason::revisionTooLong);
    }
    const json* flags = member(root, Members::flags);
    if (!flags || !flags->is_object() || flags->size() > maxFlags) return reject(reason::invalidFlags);

    // Claims are counted over every entry, valid or not, so that a broken entry still
    // takes its keys away from the others.
    std::map<std::string, std::vector<std::string>, std::less<>> claims;
    for (const auto& [name, value] : flags->items()) {
        if (value.is_object()) {
            if (const json* defaults = member(value, Members::defaults); defaults && defaults->is_object()) {
                // Keys and flag names are unique within their JSON objects, so a name is listed at
                // most once per key, and two entries mean two different flags.
                for (const auto& [key, unused] : defaults->items()) claims[key].push_back(name);
            }
        }
        if (auto flag = parseFlag(name, value, reportErrors)) payload.flags.push_back(std::move(*flag));
    }

    // A set, because a flag may clash over several keys yet is reported once. It can also hold
    // names that parseFlag has refused; these match nothing below and get no second report.
    std::set<std::string, std::less<>> conflicting;
    for (const auto& [key, names] : claims) {
        if (names.size() > 1) conflicting.insert(names.begin(), names.end());
    }
    std::vector<Flag> kept;
    kept.reserve(payload.flags.size());
    for (Flag& flag : payload.flags) {
        if (conflicting.contains(flag.name)) {
            reportFlag(reportErrors, flag.name, reason::conflictingDefaults);
        } else {
            // Moving empties the elements of payload.flags, so that vector must not be read again
            // until kept replaces it.
            kept.push_back(std::move(flag));
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
    payload.flags = std::move(kept);
    return payload;
}

}  // namespace quillet
