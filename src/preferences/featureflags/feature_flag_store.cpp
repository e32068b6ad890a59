/*
 * Holds the current feature-flag payload and answers which default the server gives for a
 * preference key. New text is validated, stored in the preferences with its origin and then read
 * back, so a fresh payload and one from an earlier run take the same path. The payload and what is
 * resolved from it form one state behind a lock, filled on first use. A flag whose master key the
 * user has set is suppressed as a whole, so a change to such a key makes the defaults resolve
 * again and tells the observers.
 */
#include "preferences/featureflags/feature_flag_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "analytics/device_identifier.h"
#include "foundation/codecs/hex.h"
#include "foundation/debug_description.h"
#include "preferences/preference_keys.h"

namespace quillet {

namespace {

// The last line relies on text being the only alternative left; std::get would throw for a new one
// that has no branch here.
std::string telemetryText(const SFF::Value& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const double* d = std::get_if<double>(&value)) return detail::doubleDescription(*d);
    return std::get<std::string>(value);
}

}  // namespace

Bytes SFF::CachedBlob::encoded() const {
    const nlohmann::json object{{"json", json},
                                {"receivedAt", receivedAt.timeIntervalSinceReferenceDate()},
                                {"sourceGUID", sourceGUID},
                                {"appVersion", appVersion}};
    // The replace handler substitutes invalid UTF-8, where the default handler would throw.
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Bytes(text.begin(), text.end());
}

// All four members must be present with the right type; otherwise the blob counts as absent, as
// loadPayload treats an empty result like no cache.
std::optional<SFF::CachedBlob> SFF::CachedBlob::decode(const Bytes& data) {
    const auto object = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = object.find(name);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto received = object.find("receivedAt");
    auto payloadText = text("json");
    auto sourceGUID = text("sourceGUID");
    auto appVersion = text("appVersion");
    if (received == object.end() || !received->is_number() || !payloadText || !sourceGUID || !appVersion) {
        return std::nullopt;
    }
    return CachedBlob{std::move(*payloadText), Date::fromTimeIntervalSinceReferenceDate(received->get<double>()),
                      std::move(*sourceGUID), std::move(*appVersion)};
}

const SFF::TelemetrySnapshot& SFF::emptyTelemetrySnapshot() {
    static const TelemetrySnapshot empty;
    return empty;
}

const std::shared_ptr<SFF>& SFF::shared() {
    // Created on the first call and kept from then on. The identifier is passed as a function, so
    // it is not asked for until a blob is written or compared.
    static const std::shared_ptr<SFF> store =
        std::make_shared<SFF>(MainAppPreferences::sharedInstance(), &SFF::deviceSourceIdentifier);
    return store;
}

void SFF::installShared() { ServerDefaultSource::install(shared()); }

std::string SFF::deviceSourceIdentifier() {
    const auto& identifier = deviceIdentifier();
    return identifier ? hexString(*identifier) : std::string();
}

// The holder must already be owned by a shared_ptr, or shared_from_this throws. The store then
// shares ownership of it.
SFF::SFF(PreferencesHolder& preferences, std::function<std::string()> sourceIdentifier)
    : preferences_(preferences.shared_from_this()), sourceIdentifier_(std::move(sourceIdentifier)) {}

bool SFF::isExplicitlySet(std::string_view key) const { return preferences_->storedObject(key).has_value(); }

std::optional<SFF::Payload> SFF::loadPayload() const {
    // A debug payload wins outright, even when it does not parse.
    const auto debugPayload = preferences_->storedString(PreferenceKeys::featureFlagsDebugPayload);
    // An empty debug text counts as none and lets the cached payload through. Reports stay off
    // here and below, since ingest has already logged what was wrong when the text arrived.
    if (debugPayload && !debugPayload->empty()) return parsePayload(*debugPayload, false);

    const auto data = preferences_->storedData(PreferenceKeys::featureFlagsCachedPayload);
    if (!data) return std::nullopt;
    const auto blob = CachedBlob::decode(*data);
    // A payload received on another machine (a restored home folder) is not this one's.
    if (!blob || blob->sourceGUID != sourceIdentifier_()) return std::nullopt;
    return parsePayload(blob->json, false);
}

// Starts from empty sets, so it can run again after a master key changes. It needs only the parsed
// payload, not the stored text.
void SFF::resolveDefaults(State& state) const {
    state.suppressedFlags.clear();
    state.resolvedDefaults.clear();
    if (!state.payload) return;
    for (const Flag& flag : state.payload->flags) {
        if (flag.master && isExplicitlySet(*flag.master)) {
            state.suppressedFlags.insert(flag.name);
            continue;
        }
        // The parser drops flags that share a key, so no value here replaces another flag's.
        for (const auto& [key, value] : flag.defaults) state.resolvedDefaults.insert_or_assign(key, value);
    }
}

void SFF::reload(State& state) const {
    // Set even when nothing is found, so that later reads do not search and parse again each time.
    state.loaded = true;
    state.payload = loadPayload();
    resolveDefaults(state);
}

void SFF::loadIfNeeded(State& state) const {
    if (!state.loaded) reload(state);
}

void SFF::loadIfNeeded() {
    state_.withLock([&](State& state) { loadIfNeeded(state); });
}

// A flag without a master matches no key, because an empty optional never equals a value.
bool SFF::isMasterKey(const State& state, std::string_view key) {
    if (!state.loaded || !state.payload) return false;
    return std::any_of(state.payload->flags.begin(), state.payload->flags.end(),
                       [&](const Flag& flag) { return flag.master == key; });
}

std::optional<ServerDefaultValue> SFF::serverDefaultValue(std::string_view key) {
    return state_.withLock([&](State& state) -> std::optional<ServerDefaultValue> {
        loadIfNeeded(state);
        auto it = state.resolvedDefaults.find(key);
        if (it == state.resolvedDefaults.end()) return std::nullopt;
        return it->second;
    });
}

void SFF::ingest(std::string_view text) {
    if (text.empty()) return;
    // The result serves only as a check. On failure the method leaves the previously stored
    // payload in force.
    if (!parsePayload(text, true)) return;
    CachedBlob blob{std::string(text), Date::now(), sourceIdentifier_(),
                    // The build carries no build number of its own yet.
                    std::string()};
    // This must precede the reload, which reads the payload back from the preferences.
    preferences_->setData(blob.encoded(), PreferenceKeys::featureFlagsCachedPayload);
    // Rebuilt from what is stored, so a debug payload keeps precedence over the new text.
    state_.withLock([&](State& state) { reload(state); });
    // Runs after the lock is released, as serverDefaultValue takes the same lock.
    ServerDefaultedObserverRegistry::reresolveAll();
}

void SFF::noteExplicitChange(std::string_view key) {
    // Before the first load this returns at once, which loses nothing: the load will see the
    // changed key when it resolves the defaults.
    if (!state_.withLock([&](const State& state) { return isMasterKey(state, key); })) return;
    state_.withLock([&](State& state) { resolveDefaults(state); });
    ServerDefaultedObserverRegistry::reresolveAll();
}

SFF::TelemetrySnapshot SFF::telemetrySnapshot() {
    // Works on a copy, so the preference lookups below do not hold the lock.
    const State state = state_.withLock([&](State& s) {
        loadIfNeeded(s);
        return s;
    });
    if (!state.payload) return emptyTelemetrySnapshot();
    TelemetrySnapshot snapshot;
    snapshot.flagsRev = state.payload->rev;
    const auto& entries = ServerDefaultablePreferences::entries();
    for (const Flag& flag : state.payload->flags) {
        if (state.suppressedFlags.contains(flag.name)) continue;
        if (flag.cohort && flag.assigned) {
            snapshot.arms[flag.name] = *flag.cohort;
            for (const auto& [key, value] : flag.defaults) {
                // The master is left out of the test. An assigned flag with defaults for keys A
                // (master) and B is partial once B has been set explicitly.
                if (key != flag.master && isExplicitlySet(key)) {
                    snapshot.armsPartial[flag.name] = true;
                    break;
                }
            }
        }
        for (const auto& [key, value] : flag.defaults) {
            auto entry = entries.find(key);
            // Unassigned flags are reported here too, but a key the user has set is skipped, since
            // the server's value is not in effect for it.
            if (entry == entries.end() || !entry->second.telemetryVisible || isExplicitlySet(key)) continue;
            snapshot.serverFlags[key] = telemetryText(value);
        }
    }
    return snapshot;
}

}  // namespace quillet
