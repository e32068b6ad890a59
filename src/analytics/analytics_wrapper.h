// AnalyticsWrapper: the one entry point for product-analytics events. It applies the
// caller's flags and sample rate, replaces pointer-like text ("0x" and eight or more
// hexadecimal digits) in names, keys and text values, reports each replacement as an event
// of its own, and hands every event to the registered adapters in order.
//
//   AnalyticsWrapper::logEvent("Retention.Heartbeat", AnalyticsAttributes{{"count", 3}});
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analytics_value.h"

namespace quillet {

class AnalyticsAdapter;
class RandomSource;

class AnalyticsWrapper {
public:
    AnalyticsWrapper() = delete;

    // An option set over a signed 64-bit raw value.
    struct Flags {
        std::int64_t rawValue;

        constexpr Flags() : rawValue(0) {}
        constexpr explicit Flags(std::int64_t raw) : rawValue(raw) {}

        // The product adapter asks for an upload right after queuing the event.
        static constexpr Flags uploadImmediately() { return Flags{1}; }
        // The entry point drops events carrying this value before anything else.
        static constexpr Flags dropped() { return Flags{2}; }

        constexpr bool contains(Flags other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        friend constexpr Flags operator|(Flags a, Flags b) { return Flags{a.rawValue | b.rawValue}; }
        friend constexpr bool operator==(Flags, Flags) = default;
    };

    // The sample rate of one call: the event is kept with probability `value`.
    struct SF {
        double value;
        constexpr SF(double v = 1.0) : value(v) {}  // NOLINT: callers write a number
    };

    using Attributes = AnalyticsAttributes;
    using AnyAttributes = std::map<std::string, std::any>;

    // Never fails; runs on the caller's thread and returns when every adapter has returned.
    static void logEvent(std::string_view name, const std::optional<Attributes>& attributes = std::nullopt,
                         Flags flags = Flags(), SF rate = 1.0);

    // For callers whose values are untyped. A value that cannot be an attribute is sent as
    // a description and reported by "AW.logEvent.valueNotJSONValueConvertible".
    static void logEventWithAnyAttributes(std::string_view name, const std::optional<AnyAttributes>& attributes);

    // Switches every adapter on or off.
    static void setEnabled(bool on);

    // Coarsens a count: to tens up to 199, hundreds up to 1999, thousands beyond
    // (halves away from zero); results beyond the 64-bit range are clamped to it.
    static std::int64_t roundedCount(std::int64_t n);
    // The nearest power of two in logarithmic terms, keeping the sign; 0 for 0 and NaN.
    static double roundNumberToLogScale(double x);

    // The registered adapters, in order. The first use makes the list: a console adapter
    // when its preference is on, else nothing.
    static std::vector<std::shared_ptr<AnalyticsAdapter>> adapters();

    // Unless the adapter's switch-off preference is set: starts it with deviceGUID(), then
    // appends it. The start-up calls it on the main thread.
    static void addAdapter(std::shared_ptr<AnalyticsAdapter> adapter);

    // The device identifier's text, set by the start-up before it adds the first adapter.
    static std::optional<std::string> deviceGUID();
    static void setDeviceGUID(std::optional<std::string> guid);

    // The text with every pointer-like run replaced by "0x..."; none when there is none.
    static std::optional<std::string> replacingAddresses(std::string_view text);

    // Sampling draws from a generator of each thread's own, seeded from RandomSource::current()
    // at the thread's first draw. A source installed here is read by every draw instead (none:
    // the generators again); returns the one installed before.
    static std::shared_ptr<RandomSource> installSamplingSourceForTesting(std::shared_ptr<RandomSource> source);

    // Forgets the adapters and the device GUID, so that the next use builds the list afresh.
    static void resetForTesting();
};

}  // namespace quillet
