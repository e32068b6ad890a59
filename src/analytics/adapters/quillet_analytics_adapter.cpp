// The queue side: limits of incoming events, the queue and its bounds, the store file.
#include "analytics/adapters/quillet_analytics_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/text/truncation.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/concurrency/timer.h"
#include "platform/net/http_transport.h"
#include "platform/security/installation_key.h"
#include "platform/system/bundle.h"
#include "platform/system/files.h"
#include "platform/system/time_zone.h"

namespace quillet {

namespace {

constexpr std::size_t kNameLimit = 100;
constexpr std::size_t kKeyLimit = 100;
constexpr std::size_t kTextLimit = 1000;
// Integers beyond this magnitude lose precision in the receivers' doubles: they go as text.
constexpr std::int64_t kLargestExactInteger = std::int64_t{1} << 52;
// Deeper attribute values than this are dropped: the store is read back with a nesting limit.
constexpr std::size_t kAttributeNestingLimit = 64;

// No text has more characters than bytes, so a short one needs no segmentation.
bool longerThan(std::string_view text, std::size_t limit) {
    return text.size() > limit && unicode::graphemeCountUpTo(text, limit + 1) > limit;
}

// An attribute's JSON in a form that always encodes: texts and keys as UTF-8, numbers JSON can
// spell (a non-finite or out-of-range number becomes its text), nesting within the limit.
JSONValue encodable(const JSONValue& value, std::size_t depth) {
    switch (value.kind()) {
        case JSONValue::Kind::string:
            return JSONValue(unicode::repairUtf8(*value.stringValue()));
        case JSONValue::Kind::number: {
            const NSNumber& number = *value.numberValue();
            if (number.isBool()) return value;
            try {
                (void)value.encode();
                return value;
            } catch (const std::exception&) {
                return JSONValue(number.debugDescription());
            }
        }
        case JSONValue::Kind::object: {
            if (depth >= kAttributeNestingLimit) return JSONValue();
            JSONValue::Object out;
            for (const auto& [key, element] : *value.objectValue()) {
                out.insert_or_assign(unicode::repairUtf8(key), encodable(element, depth + 1));
            }
            return JSONValue(std::move(out));
        }
        case JSONValue::Kind::array: {
            if (depth >= kAttributeNestingLimit) return JSONValue();
            JSONValue::Array out;
            for (const JSONValue& element : *value.arrayValue()) out.push_back(encodable(element, depth + 1));
            return JSONValue(std::move(out));
        }
        case JSONValue::Kind::boolean:
        case JSONValue::Kind::null:
            return value;
    }
    return value;
}

// Every value arrives as text, integer or JSON already, so no conversion fails.
JSONValue::Object convertAttributes(const AnalyticsAttributes& attributes) {
    JSONValue::Object out;
    for (const auto& [key, value] : attributes) {
        if (const std::string* text = value.text()) {
            out.insert_or_assign(key, JSONValue(*text));
        } else if (const std::int64_t* integer = value.integer()) {
            out.insert_or_assign(key, JSONValue(*integer));
        } else {
            out.insert_or_assign(key, encodable(*value.other(), 0));
        }
    }
    return out;
}

std::string replacingDots(std::string key) {
    std::replace(key.begin(), key.end(), '.', '_');
    return key;
}

}  // namespace

const std::shared_ptr<QuilletAnalyticsAdapter>& QuilletAnalyticsAdapter::shared() {
    // Never destroyed: uploads and timers that end during the process's exit may still reach it.
    static const auto* const adapter = new std::shared_ptr<QuilletAnalyticsAdapter>(make(Configuration::fromBuild()));
    return *adapter;
}

std::shared_ptr<QuilletAnalyticsAdapter> QuilletAnalyticsAdapter::make(Configuration configuration) {
    return std::shared_ptr<QuilletAnalyticsAdapter>(new QuilletAnalyticsAdapter(std::move(configuration)));
}

QuilletAnalyticsAdapter::QuilletAnalyticsAdapter(Configuration configuration)
    : configuration_(std::move(configuration)),
      endpoint_(configuration_.endpoint && HTTPTransport::isPermittedURL(*configuration_.endpoint)
                    ? configuration_.endpoint
                    : std::nullopt),
      metadata_(Metadata::current()) {}

QuilletAnalyticsAdapter::~QuilletAnalyticsAdapter() {
    if (auto timer = queue_.withLock([](Queue& q) { return std::exchange(q.uploadTimer, nullptr); })) {
        timer->invalidate();
    }
}

void QuilletAnalyticsAdapter::logEvent(std::string_view rawName, const std::optional<AnalyticsAttributes>& attributes,
                                       AnalyticsWrapper::Flags flags) {
    if (!enabled_.load() || appIsShuttingDown_.load()) return;

    // Bad bytes become U+FFFD here, so that no text can make the queue unsealable later.
    const std::string name = unicode::repairUtf8(rawName);
    AnalyticsAttributes result;
    std::vector<Pending> diagnostics;

    std::string queuedName = name;
    if (longerThan(name, kNameLimit)) {
        queuedName = truncatedForAnalytics(name, static_cast<int>(kNameLimit));
        result.insert_or_assign("originalEventName", name);
        result.insert_or_assign("truncatedEventName", queuedName);
        diagnostics.push_back({"AnalyticsWrapper.eventTruncated",
                               AnalyticsAttributes{{"originalEventName", name}, {"truncatedEventName", queuedName}}});
    }

    if (attributes) {
        for (const auto& [rawKey, rawValue] : *attributes) {
            const std::string key = replacingDots(unicode::repairUtf8(rawKey));
            std::string queuedKey = key;
            if (longerThan(key, kKeyLimit)) {
                queuedKey = truncatedForAnalytics(key, static_cast<int>(kKeyLimit));
                diagnostics.push_back(
                    {"AnalyticsWrapper.keyTruncated",
                     AnalyticsAttributes{
                         {"originalEventName", name}, {"originalKey", key}, {"truncatedKey", queuedKey}}});
            }
            AnalyticsValue value = rawValue;
            if (const std::string* text = rawValue.text()) {
                std::string repaired = unicode::repairUtf8(*text);
                if (longerThan(repaired, kTextLimit)) {
                    std::string cut = truncatedForAnalytics(repaired, static_cast<int>(kTextLimit));
                    diagnostics.push_back(
                        {"AnalyticsWrapper.valueTruncated",
                         AnalyticsAttributes{
                             {"originalKey", key}, {"originalValue", repaired}, {"truncatedValue", cut}}});
                    value = std::move(cut);
                } else {
                    value = std::move(repaired);
                }
            } else if (const std::int64_t* integer = rawValue.integer()) {
                // The most negative value has no positive counterpart: compare without negating.
                if (*integer > kLargestExactInteger || *integer < -kLargestExactInteger) {
                    std::string digits = std::to_string(*integer);
                    diagnostics.push_back(
                        {"AnalyticsWrapper.integerStringified",
                         AnalyticsAttributes{
                             {"originalKey", key}, {"originalValue", *integer}, {"stringifiedValue", digits}}});
                    value = std::move(digits);
                }
            }
            result.insert_or_assign(std::move(queuedKey), std::move(value));
        }
    }

    std::vector<Pending> events;
    events.reserve(1 + diagnostics.size());
    events.push_back(
        {queuedName, result.empty() ? std::nullopt : std::optional<AnalyticsAttributes>(std::move(result))});
    for (Pending& d : diagnostics) events.push_back(std::move(d));
    try {
        for (Pending& pending : events) pending.uuid = UUID::random();
    } catch (const std::exception&) {
        return;  // no random source: nothing can be told apart, so nothing is queued
    }

    const bool pruneNow = queue_.withLock([&](Queue& q) {
        const std::int64_t offset = TimeZone::current().secondsFromGMT(Date::now());
        for (const Pending& pending : events) makeEvent(pending, offset, q.events);
        return q.events.size() % 100 == 0;
    });
    if (pruneNow) {
        queue_.withLock([&](Queue& q) { pruneEvents(q.events, Date::now(), configuration_.tuning); });
    }
    if (flags.contains(AnalyticsWrapper::Flags::uploadImmediately())) uploadIfPossible();
}

void QuilletAnalyticsAdapter::makeEvent(const Pending& pending, std::int64_t timezoneOffset,
                                        std::vector<Event>& events) const {
    Event event;
    event.uuid = pending.uuid;
    event.timestamp = Date::now();
    event.name = pending.name;
    event.metadata = metadata_;
    event.timezoneOffset = timezoneOffset;
    event.userID = userID_;
    if (pending.attributes && !pending.attributes->empty()) event.attributes = convertAttributes(*pending.attributes);
    events.push_back(std::move(event));
}

void QuilletAnalyticsAdapter::pruneEvents(std::vector<Event>& events, Date now, const Tuning& tuning) {
    std::erase_if(
        events, [&](const Event& e) { return !(std::fabs(now.timeIntervalSince(e.timestamp)) < tuning.maxEventAge); });
    const auto byTime = [](const Event& a, const Event& b) { return a.timestamp < b.timestamp; };
    // Events arrive in time order; only a loaded store or a clock set back needs the sort.
    if (!std::is_sorted(events.begin(), events.end(), byTime)) std::stable_sort(events.begin(), events.end(), byTime);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(tuning.maxEventCount, 0));
    if (events.size() > limit) events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(limit));
}

std::optional<Bytes> QuilletAnalyticsAdapter::storeKey() const {
    if (configuration_.sealingKey) return configuration_.sealingKey;
    // Looked up once it is needed; a store that gave none is asked again next time.
    return installationKey_.withLock([](std::optional<Bytes>& key) {
        if (!key)
            key = installationKey({bundleScopedName(".analytics-queue"), "sealingKey", "Quillet analytics queue"});
        return key;
    });
}

std::optional<Bytes> QuilletAnalyticsAdapter::sealEvents(const std::vector<Event>& events) const {
    const auto key = storeKey();
    if (!key) return std::nullopt;
    return sealEvents(events, *key);
}

std::optional<std::vector<QuilletAnalyticsAdapter::Event>> QuilletAnalyticsAdapter::openEvents(
    std::span<const std::uint8_t> sealed) const {
    const auto key = storeKey();
    if (!key) return std::nullopt;
    return openEvents(sealed, *key);
}

void QuilletAnalyticsAdapter::persistEvents() {
    if (!enabled_.load() || !configuration_.storageURL) return;
    std::lock_guard<std::mutex> store(storeMutex_);
    const std::vector<Event> copy = queue_.withLock([&](Queue& q) {
        pruneEvents(q.events, Date::now(), configuration_.tuning);
        return q.events;
    });
    if (copy.empty()) {
        std::error_code ignored;
        std::filesystem::remove(*configuration_.storageURL, ignored);
        return;
    }
    const auto sealed = sealEvents(copy);
    if (!sealed) return;  // the file keeps what it held
    (void)atomicWrite(*configuration_.storageURL, *sealed, 0600);
}

void QuilletAnalyticsAdapter::deleteStoreFile() {
    if (!configuration_.storageURL) return;
    std::lock_guard<std::mutex> store(storeMutex_);
    std::error_code ignored;
    std::filesystem::remove(*configuration_.storageURL, ignored);
}

void QuilletAnalyticsAdapter::setEnabled(bool on) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    enabled_.store(on);
    if (on) return;
    std::shared_ptr<Timer> timer = queue_.withLock([&](Queue& q) {
        auto stopped = stopUploadTimer(q);
        q.events.clear();
        return stopped;
    });
    if (timer) timer->invalidate();
    deleteStoreFile();
}

std::vector<QuilletAnalyticsAdapter::Event> QuilletAnalyticsAdapter::queuedEvents() const {
    return queue_.withLock([](const Queue& q) { return q.events; });
}

bool QuilletAnalyticsAdapter::hasUploadTimer() const {
    return queue_.withLock([](const Queue& q) { return q.uploadTimer && q.uploadTimer->isValid(); });
}

}  // namespace quillet
