// SFF: the remote feature-flag store. It validates and caches the flag payloads a remote
// configuration source hands it, and answers the preference observers' server-default
// lookups from their resolved defaults (a flag stands aside while its master preference is set).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/locked.h"
#include "preferences/preferences_holder.h"
#include "preferences/serverdefaults/server_default_source.h"
#include "preferences/serverdefaults/server_defaultable_preferences.h"

namespace quillet {

class SFF final : public ServerDefaultSource {
public:
    // One server-supplied value: bool, 64-bit integer, double or string.
    using Value = ServerDefaultValue;
    using Defaults = std::map<std::string, Value, std::less<>>;

    struct Flag {
        std::string name;
        std::optional<std::string> cohort;
        bool assigned = false;
        std::optional<std::string> master;  // one of the keys of `defaults`
        Defaults defaults;
        bool operator==(const Flag&) const = default;
    };

    struct Payload {
        std::optional<std::string> rev;
        std::vector<Flag> flags;  // by name; no two share a default key
        bool operator==(const Payload&) const = default;
    };

    struct State {
        bool loaded = false;
        std::optional<Payload> payload;
        std::set<std::string, std::less<>> suppressedFlags;
        Defaults resolvedDefaults;
    };

    // The cached payload as stored under the cached-payload key.
    struct CachedBlob {
        std::string json;
        Date receivedAt;
        std::string sourceGUID;
        std::string appVersion;

        // A JSON object with "json", "receivedAt" (seconds since 2001-01-01 UTC),
        // "sourceGUID" and "appVersion".
        Bytes encoded() const;
        // All four members of the right types; others are ignored.
        static std::optional<CachedBlob> decode(const Bytes& data);
    };

    // The flag assignments that latency telemetry reports.
    struct TelemetrySnapshot {
        std::map<std::string, std::string> arms;
        std::map<std::string, bool> armsPartial;
        std::optional<std::string> flagsRev;
        std::map<std::string, std::string> serverFlags;
        bool operator==(const TelemetrySnapshot&) const = default;
    };
    static const TelemetrySnapshot& emptyTelemetrySnapshot();

    // Limits of a payload.
    static constexpr std::size_t maxPayloadBytes = 16384;
    static constexpr std::size_t maxFlags = 16;
    static constexpr std::size_t maxDefaultsPerFlag = 16;
    static constexpr std::size_t maxNameLength = 64;  // flag names, cohorts, revisions (characters)
    static constexpr std::size_t maxStringValueLength = 256;

    // Member names of the payload and of a flag, as the configuration source writes them.
    struct Members {
        static constexpr const char* version = "version";
        static constexpr const char* revision = "revision";
        static constexpr const char* flags = "flags";
        static constexpr const char* assigned = "assigned";
        static constexpr const char* cohort = "cohort";
        static constexpr const char* master = "master";
        static constexpr const char* defaults = "defaults";
    };

    // The payload parser. With reportErrors every rejection is logged as an analytics event
    // ("SFF.payloadRejected", "SFF.flagRejected"); only texts from the configuration source
    // are reported. Pure apart from the reports; any thread.
    static std::optional<Payload> parsePayload(std::string_view text, bool reportErrors);
    static std::optional<Flag> parseFlag(std::string_view name, const nlohmann::json& value, bool reportErrors);
    static bool isValidFlagName(std::string_view name);
    static std::optional<bool> parseBoolean(const nlohmann::json& value);
    static std::optional<Value> parseValue(const nlohmann::json& value,
                                           const ServerDefaultablePreferences::Entry& entry);

    // The process's store over the shared preference store and this machine's device
    // identifier.
    static const std::shared_ptr<SFF>& shared();
    // Makes the shared store the server-default source. Start-up calls it once, before the
    // first preference observer is made; the test main too.
    static void installShared();

    // `sourceIdentifier` gives the identifier a cached payload must have been received for.
    SFF(PreferencesHolder& preferences, std::function<std::string()> sourceIdentifier);

    // Called with each payload text the configuration source receives, on any thread. An
    // accepted text replaces the cached one, reloads the state and re-resolves the observers.
    void ingest(std::string_view text);

    std::optional<ServerDefaultValue> serverDefaultValue(std::string_view key) override;
    void noteExplicitChange(std::string_view key) override;

    // A copy of the state; call loadIfNeeded first to have it loaded.
    State currentState() const { return state_.value(); }
    void loadIfNeeded();

    TelemetrySnapshot telemetrySnapshot();

    // This machine's device identifier in hexadecimal, or empty when it has none.
    static std::string deviceSourceIdentifier();

private:
    void loadIfNeeded(State& state) const;
    std::optional<Payload> loadPayload() const;
    void resolveDefaults(State& state) const;
    void reload(State& state) const;
    static bool isMasterKey(const State& state, std::string_view key);
    bool isExplicitlySet(std::string_view key) const;

    std::shared_ptr<PreferencesHolder> preferences_;
    std::function<std::string()> sourceIdentifier_;
    Locked<State> state_;
};

}  // namespace quillet
