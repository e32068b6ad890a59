/*
 * Takes an event through the drop flag, sampling and the masking of memory addresses, then calls
 * the adapters one after another on the logging thread. Masking collects diagnostics, which go to
 * the same adapters after the event itself. The adapter list and the device GUID share one
 * registry and its mutex; logEvent holds a snapshot of the list and no lock while adapters run. An
 * adapter receives the GUID only when it is started, so setDeviceGUID has to come before
 * addAdapter.
 */
#include "analytics/analytics_wrapper.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "analytics/analytics_adapter.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/console_analytics_adapter.h"
#include "foundation/debug_description.h"
#include "foundation/identifiers/random_source.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

using AdapterList = std::vector<std::shared_ptr<AnalyticsAdapter>>;

// Collected while an event is prepared and sent once that event has gone out.
struct DiagnosticsEvent {
    std::string eventName;
    AnalyticsAttributes attributes;
};
using DiagnosticsEvents = std::vector<DiagnosticsEvent>;

// The list is replaced, never changed in place, so a logging thread keeps a consistent
// snapshot while the start-up appends.
struct Registry {
    // Guards both fields below.
    std::mutex mutex;
    std::shared_ptr<const AdapterList> adapters;  // none until first use
    std::optional<std::string> deviceGUID;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Both callers hold the registry's mutex, so nothing called from here may come back to the
// registry: the mutex is not recursive.
std::shared_ptr<const AdapterList> makeInitialList() {
    auto list = std::make_shared<AdapterList>();
    // Nothing stored and a stored false both leave the console adapter out.
    if (MainAppPreferences::sharedInstance().storedBool(AnalyticsPreferenceKeys::consoleAdapterEnabled) == true) {
        list->push_back(std::make_shared<ConsoleAnalyticsAdapter>());
    }
    return list;
}

std::shared_ptr<const AdapterList> adapterList() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Made on first use and not at program start, so the preference is read then. After a reset
    // the next use reads it again.
    if (!r.adapters) r.adapters = makeInitialList();
    return r.adapters;
}

// Compiled once and shared by all threads, which works because a pattern is immutable and each
// call makes its own matcher. It matches "0x" and at least eight hexadecimal digits in either
// case: "0x7fff5fbff8c0" matches, "0x1F" does not. Null when compilation fails, and texts then
// stay as they are.
const icu::RegexPattern* addressPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("0x[0-9a-f]{8,}"), UREGEX_CASE_INSENSITIVE, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

// A double holds 53 significant bits, so the top 53 of the 64 are kept and scaled by 2^-53. The
// largest result is 1 - 2^-53, never 1; bits of 2^63 give 2^52 * 2^-53 = 0.5.
double unitInterval(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// Eight bytes of `source`; none when it fails.
std::optional<std::uint64_t> drawFrom(RandomSource& source) {
    std::array<std::uint8_t, 8> bytes{};
    // The source returns 0 for success.
    if (source.fill(bytes) != 0) return std::nullopt;
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes.data(), bytes.size());
    return bits;
}

// A source installed for tests, read by every draw while it is there. The flag keeps the
// usual path free of the lock.
struct SamplingOverride {
    std::atomic<bool> installed{false};
    std::mutex mutex;
    std::shared_ptr<RandomSource> source;
};

SamplingOverride& samplingOverride() {
    static SamplingOverride o;
    return o;
}

// Sampling needs an even spread, not secrecy: each thread keeps a generator seeded once from
// the program's random source (a seeded source installed before the thread's first draw makes
// its draws repeat), instead of taking the kernel's generator through a lock for every event.
std::mt19937_64 seededGenerator() {
    RandomSource& source = *RandomSource::current();
    const std::optional<std::uint64_t> high = drawFrom(source);
    const std::optional<std::uint64_t> low = drawFrom(source);
    if (high && low) {
        // A seed sequence uses 32-bit words, so the two 64-bit draws are passed as four halves.
        std::seed_seq seed{static_cast<std::uint32_t>(*high >> 32), static_cast<std::uint32_t>(*high),
                           static_cast<std::uint32_t>(*low >> 32), static_cast<std::uint32_t>(*low)};
        return std::mt19937_64(seed);
    }
    // The source failed: the clock and the thread still spread the draws.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // The multiplication spreads small differences between thread hashes over the upper bits, so
    // threads seeded at the same instant still differ.
    return std::mt19937_64(now ^ (thread * 0x9E3779B97F4A7C15ULL));
}

// A uniform double in [0, 1).
double uniformDraw() {
    SamplingOverride& o = samplingOverride();
    if (o.installed.load(std::memory_order_acquire)) {
        std::shared_ptr<RandomSource> source;
        {
            // The pointer is copied under the lock and used outside it, so the source stays alive
            // even if it is replaced meanwhile.
            std::lock_guard lock(o.mutex);
            source = o.source;
        }
        // A failing test source counts as a draw of 0, which passes any rate above 0. If the
        // source was removed since the flag was read, the thread's own generator takes over.
        if (source) return unitInterval(drawFrom(*source).value_or(0));
    }
    // Seeded when this thread first gets here; a random source installed later no longer affects
    // it.
    thread_local std::mt19937_64 generator = seededGenerator();
    return unitInterval(generator());
}

// Steps 4 and 5 of an event: the sanitised name and attributes, with the diagnostics they raise.
std::string sanitizeName(std::string_view name, DiagnosticsEvents& diagnostics) {
    auto replaced = AnalyticsWrapper::replacingAddresses(name);
    if (!replaced) return std::string(name);
    // Copies the text into the diagnostic, so this has to come before the move below.
    diagnostics.push_back({"AW.logEvent.eventNameContainsAddress", {{"sanitizedName", *replaced}}});
    return std::move(*replaced);
}

// Masks keys and text values. Integers and other JSON values pass unchanged, including texts
// nested in lists or dictionaries. A diagnostic names the place by the masked name and key, so the
// address does not reappear there.
AnalyticsAttributes sanitizeAttributes(const std::string& sanitizedName, const AnalyticsAttributes& attributes,
                                       DiagnosticsEvents& diagnostics) {
    AnalyticsAttributes result;
    for (const auto& [key, value] : attributes) {
        std::string sanitizedKey = key;
        if (auto replacedKey = AnalyticsWrapper::replacingAddresses(key)) {
            sanitizedKey = std::move(*replacedKey);
            diagnostics.push_back(
                {"AW.logEvent.keyContainsAddress", {{"sanitizedNameAndKey", sanitizedName + "->" + sanitizedKey}}});
        }
        AnalyticsValue sanitizedValue = value;
        if (const std::string* text = value.text()) {
            if (auto replacedValue = AnalyticsWrapper::replacingAddresses(*text)) {
                diagnostics.push_back({"AW.logEvent.valueContainsAddress",
                                       {{"sanitizedNameAndKey", sanitizedName + "->" + sanitizedKey},
                                        {"sanitizedValue", *replacedValue}}});
                sanitizedValue = std::move(*replacedValue);
            }
        }
        // Keys that differ only in an address become one: "a0x11111111" and "a0x22222222" both
        // turn into "a0x...". The map is visited in key order, so the value of the second is kept.
        result.insert_or_assign(std::move(sanitizedKey), std::move(sanitizedValue));
    }
    return result;
}

// Calls the adapters directly and not through logEvent, so a diagnostic is not sampled and cannot
// raise further diagnostics.
void sendDiagnostics(const AdapterList& adapters, const DiagnosticsEvents& diagnostics) {
    for (const DiagnosticsEvent& event : diagnostics) {
        const std::optional<AnalyticsAttributes> attributes(event.attributes);
        for (const auto& adapter : adapters) adapter->logEvent(event.eventName, attributes, AnalyticsWrapper::Flags{});
    }
}

// An untyped value as an attribute: texts and signed integers keep their kind, anything
// with a JSON form becomes that; none for the rest.
std::optional<AnalyticsValue> attributeValue(const std::any& value) {
    // The pointer form of any_cast yields null unless the held type matches exactly. An int is not
    // found as a long, so each signed type needs its own line.
    if (const auto* v = std::any_cast<AnalyticsValue>(&value)) return *v;
    if (const auto* s = std::any_cast<std::string>(&value)) return AnalyticsValue(*s);
    if (const auto* sv = std::any_cast<std::string_view>(&value)) return AnalyticsValue(*sv);
    // A null character pointer fails this test and falls through to the conversion below.
    if (const auto* c = std::any_cast<const char*>(&value); c && *c) return AnalyticsValue(*c);
    if (const auto* i = std::any_cast<int>(&value)) return AnalyticsValue(*i);
    if (const auto* l = std::any_cast<long>(&value)) return AnalyticsValue(*l);
    if (const auto* ll = std::any_cast<long long>(&value)) return AnalyticsValue(*ll);
    if (const auto* sh = std::any_cast<short>(&value)) return AnalyticsValue(*sh);
    try {
        // Booleans, doubles and unsigned numbers get this far. A type without a JSON form throws,
        // and the caller then substitutes its type name.
        return AnalyticsValue(JSONValue::fromAny(value));
    } catch (const JSONValue::InitializationError&) {
        return std::nullopt;
    }
}

}  // namespace

// Returns none both when there is nothing to mask and when ICU fails, so callers keep the original
// text in either case. A result means that at least one address was replaced, which is what raises
// a diagnostic.
std::optional<std::string> AnalyticsWrapper::replacingAddresses(std::string_view text) {
    // Most texts hold no "0x" at all; they never reach the expression engine.
    bool candidate = false;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            candidate = true;
            break;
        }
    }
    const icu::RegexPattern* pattern = candidate ? addressPattern() : nullptr;
    if (!pattern) return std::nullopt;
    // ICU measures text in int32_t.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    // A text such as "0x12" passes the quick scan but has no match. Searching first returns none
    // for it instead of an equal copy.
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    matcher->reset();
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString::fromUTF8("0x..."), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

void AnalyticsWrapper::logEvent(std::string_view name, const std::optional<Attributes>& attributes, Flags flags,
                                SF rate) {
    // Tested first, so a dropped event uses up no random draw and does not create the adapter
    // list.
    if (flags.contains(Flags::dropped())) return;
    // A rate of 1 or more keeps every draw; NaN fails the comparison and drops the event.
    if (!(rate.value >= 1.0) && !(uniformDraw() < rate.value)) return;

    // One snapshot serves both the event and its diagnostics, so an adapter added meanwhile sees
    // neither.
    const auto adapters = adapterList();
    DiagnosticsEvents diagnostics;
    const std::string sanitizedName = sanitizeName(name, diagnostics);
    // Missing attributes stay missing and do not become an empty map.
    std::optional<Attributes> sanitizedAttributes;
    if (attributes) sanitizedAttributes = sanitizeAttributes(sanitizedName, *attributes, diagnostics);

    for (const auto& adapter : *adapters) adapter->logEvent(sanitizedName, sanitizedAttributes, flags);
    sendDiagnostics(*adapters, diagnostics);
}

void AnalyticsWrapper::logEventWithAnyAttributes(std::string_view name,
                                                 const std::optional<AnyAttributes>& attributes) {
    if (!attributes) {
        logEvent(name, std::nullopt, Flags{}, 1.0);
        return;
    }
    Attributes converted;
    DiagnosticsEvents diagnostics;
    for (const auto& [key, value] : *attributes) {
        if (auto attribute = attributeValue(value)) {
            converted.insert_or_assign(key, std::move(*attribute));
            continue;
        }
        // The key is kept with a placeholder: the type's name in angle brackets, or "<empty>" for
        // an any that holds nothing. The diagnostic copies the description before it is moved into
        // the event.
        std::string description = value.has_value() ? "<" + demangledTypeName(value.type()) + ">" : "<empty>";
        diagnostics.push_back({"AW.logEvent.valueNotJSONValueConvertible",
                               {{"eventName", std::string(name)}, {"key", key}, {"value", description}}});
        converted.insert_or_assign(key, std::move(description));
    }
    // The event goes first, with its own masking, and the conversion diagnostics follow it.
    logEvent(name, converted, Flags{}, 1.0);
    sendDiagnostics(*adapterList(), diagnostics);
}

void AnalyticsWrapper::setEnabled(bool on) {
    for (const auto& adapter : *adapterList()) adapter->setEnabled(on);
}

// Coarsens a count in steps of 10 up to 199, 100 up to 1999 and 1000 above: 14 becomes 10, 250
// becomes 300 and 2499 becomes 2000. Halves round away from zero, so 5 becomes 10. Negative counts
// use the step of 10 whatever their size: -1234 becomes -1230.
std::int64_t AnalyticsWrapper::roundedCount(std::int64_t n) {
    const double step = n <= 199 ? 10.0 : n <= 1999 ? 100.0 : 1000.0;
    const double rounded = std::round(static_cast<double>(n) / step) * step;
    // 2^63 is the first double past the range; the most negative value is exact.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// Rounds the exponent, not the number, to give a power of two with the sign kept. For 3, log2 is
// about 1.58, which rounds to 2 and gives 4; 5 also gives 4, and 0.3 gives 0.25. Zero and NaN fail
// both comparisons and give 0.
double AnalyticsWrapper::roundNumberToLogScale(double x) {
    if (x > 0) return std::exp2(std::round(std::log2(x)));
    if (x < 0) return -std::exp2(std::round(std::log2(-x)));
    return 0;
}

std::vector<std::shared_ptr<AnalyticsAdapter>> AnalyticsWrapper::adapters() { return *adapterList(); }

void AnalyticsWrapper::addAdapter(std::shared_ptr<AnalyticsAdapter> adapter) {
    if (!adapter) return;
    const std::string switchOffKey =
        std::string(AnalyticsPreferenceKeys::adapterDisabledPrefix) + adapter->identifier();
    if (MainAppPreferences::sharedInstance().storedBool(switchOffKey) == true) return;
    // Started before it joins the list, so no event reaches an adapter that has not been started.
    // The lock is taken only afterwards, because deviceGUID() takes the same mutex.
    adapter->start(deviceGUID());
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Adding the first adapter makes the list, so an enabled console adapter stays first.
    auto list = std::make_shared<AdapterList>(r.adapters ? *r.adapters : *makeInitialList());
    list->push_back(std::move(adapter));
    // Threads that are logging keep the list they already hold; the new one serves later calls.
    r.adapters = std::move(list);
}

std::optional<std::string> AnalyticsWrapper::deviceGUID() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.deviceGUID;
}

// Adapters already started are not told of the change.
void AnalyticsWrapper::setDeviceGUID(std::optional<std::string> guid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.deviceGUID = std::move(guid);
}

// Returns the previous source so that the caller can put it back; null removes the override. The
// flag is only a hint for the fast path, and the source itself is read under the lock.
std::shared_ptr<RandomSource> AnalyticsWrapper::installSamplingSourceForTesting(std::shared_ptr<RandomSource> source) {
    SamplingOverride& o = samplingOverride();
    std::lock_guard lock(o.mutex);
    o.installed.store(source != nullptr, std::memory_order_release);
    return std::exchange(o.source, std::move(source));
}

// The next use builds a new list from the console preference. A sampling source installed for
// tests stays in place and has to be removed separately.
void AnalyticsWrapper::resetForTesting() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.adapters.reset();
    r.deviceGUID.reset();
}

}  // namespace quillet
