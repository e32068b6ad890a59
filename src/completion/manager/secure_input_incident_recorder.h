// SecureInputIncidentRecorder: records stretches of time in which suggestions were shown while
// Secure Event Input held back an accept shortcut, and credits them to the holder. Incidents
// and per-holder totals are kept as two JSON lists in the preference store, where a support
// request reads them. Main thread only; the probes are injectable for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "completion/manager/secure_input_monitor.h"
#include "foundation/date.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

class PreferencesHolder;
template <ObservablePreferenceValue T>
class PreferenceObserver;

struct SecureInputIncident {
    Date startedAt{};   // the first blocked display
    Date lastSeenAt{};  // the latest blocked display
    std::int64_t affectedDisplayUpdates = 0;
    std::optional<std::string> reportedHolderName{};
    bool attributionIsTrustworthy = false;
    // Bundle identifiers of the first five applications suggestions were shown in.
    std::vector<std::string> victimApps{};
    std::int64_t additionalVictimAppCount = 0;
    std::vector<std::string> keyGlyphs{};

    friend bool operator==(const SecureInputIncident&, const SecureInputIncident&) = default;

    // The name, marked when it may just be the frontmost application; "(unknown)" without one.
    std::string holderDescription() const;
    std::string supportReportLine() const;
};

struct SecureInputHolderTotal {
    std::string holder{};  // the confirmed holder's name, or "(unknown)"
    std::int64_t affectedDisplayUpdates = 0;
    std::int64_t incidentCount = 0;
    Date firstSeenAt{};
    Date lastSeenAt{};

    friend bool operator==(const SecureInputHolderTotal&, const SecureInputHolderTotal&) = default;

    std::string supportReportLine() const;
};

// The stored JSON forms: the field names as keys in field order, dates as seconds since
// 2001-01-01 UTC.
void to_json(nlohmann::ordered_json& json, const SecureInputIncident& incident);
void from_json(const nlohmann::json& json, SecureInputIncident& incident);
void to_json(nlohmann::ordered_json& json, const SecureInputHolderTotal& total);
void from_json(const nlohmann::json& json, SecureInputHolderTotal& total);

class SecureInputIncidentRecorder {
public:
    using Shortcuts = std::vector<SecureInputMonitor::AffectedAcceptShortcut>;

    struct Probes {
        std::function<Shortcuts()> affectedShortcutsProbe;
        std::function<SecureInputMonitor::Status()> statusProbe;
        std::function<Date()> now;
    };

    static constexpr double kIncidentGap = 600;          // seconds since lastSeenAt
    static constexpr double kLongestIncident = 43200;    // seconds since startedAt
    static constexpr double kCheckpointInterval = 300;   // seconds between writes of an open incident
    static constexpr double kShortcutCacheLifetime = 2;  // seconds
    static constexpr std::size_t kListedVictimApps = 5;
    static constexpr std::size_t kStoredIncidents = 10;
    static constexpr std::size_t kStoredHolderTotals = 10;
    static constexpr char kUnknownHolder[] = "(unknown)";

    // Made on first use, on the monitor, the wall clock and the shared preference store.
    static SecureInputIncidentRecorder& shared();
    // The incident-recording setting (default on), on the shared store.
    static PreferenceObserver<bool>& incidentRecordingEnabled();

    SecureInputIncidentRecorder(Probes probes, PreferencesHolder& preferences);
    SecureInputIncidentRecorder(const SecureInputIncidentRecorder&) = delete;
    SecureInputIncidentRecorder& operator=(const SecureInputIncidentRecorder&) = delete;

    // Once for every suggestion display, with the bundle identifier of the application it is
    // shown in.
    void recordDisplayUpdate(const std::string& app);
    // Stores the open incident so that a support request reads the lists up to date.
    void supportSummary();

    // The stored lists; missing or undecodable ones are empty.
    std::vector<SecureInputIncident> storedIncidents() const;
    std::vector<SecureInputHolderTotal> storedHolderTotals() const;

    const std::optional<SecureInputIncident>& openIncident() const { return openIncident_; }

private:
    struct CachedShortcuts {
        Date probedAt;
        Shortcuts shortcuts;
    };

    Shortcuts affectedShortcuts(Date now);
    void beginIncident(Date now, const Shortcuts& shortcuts, const std::string& app);
    bool resumeStoredIncident(Date now, const SecureInputMonitor::Status& status, const Shortcuts& shortcuts,
                              const std::string& app);
    void checkpoint(Date now);
    void addToHolderTotals(const SecureInputIncident& incident, std::int64_t displayCount, bool isNew);
    void finishOpenIncident();
    void discardOpenIncident();
    void addVictimApp(SecureInputIncident& incident, const std::string& app);

    Probes probes_;
    PreferencesHolder& preferences_;
    std::optional<SecureInputIncident> openIncident_;
    std::set<std::string> seenVictimApps_;
    bool openIncidentIsStored_ = false;
    std::optional<Date> lastCheckpointedAt_;
    std::int64_t displayUpdatesCountedInTotals_ = 0;
    std::optional<CachedShortcuts> cachedAffectedShortcuts_;
};

}  // namespace quillet
